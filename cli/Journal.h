#pragma once

#include "run/KeyRanges.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillmark::cli {

// What a journal was made for: a run resumes only against the same names and code page.
struct JournalFacts {
    std::string server, database, schema, table, key, source, target; // UTF-8, as typed
    unsigned codePage = 0;
};

// One key range of a journalled run: its rows are read in key order, so every key up to
// `lastKey` is done.
struct JournalRange {
    run::KeyRange range;
    std::optional<std::int64_t> lastKey; // none: no batch of it confirmed yet
    bool done = false;                   // every row of the range read and written

    // The part of the range still to do.
    run::KeyRange rest() const;
};

// The file that lets an interrupted run go on where it stopped: a few lines of text, rewritten
// whole (by rename) after every batch the server confirmed, so that it is never half written.
// Thread-safe: every range's job records its own batches.
class Journal {
  public:
    // Reads the file when there is one: a journal made for other facts throws BadRequest naming
    // what differs. Throws BadRequest for a file that is no journal.
    Journal(std::string file, JournalFacts facts);

    const std::string& file() const noexcept { return file_; }
    // The ranges of the run it records; empty for a new journal.
    std::vector<JournalRange> ranges() const;
    bool finished() const;

    // A new journal's ranges, written at once.
    void begin(const std::vector<run::KeyRange>& ranges);
    void confirmed(std::size_t range, std::int64_t lastKey);
    void finish(std::size_t range);

    // The journal's text, for tests and for the file.
    std::string text() const;

  private:
    void write() const; // under mutex_

    std::string file_;
    JournalFacts facts_;
    mutable std::mutex mutex_;
    std::vector<JournalRange> ranges_;
};

} // namespace quillmark::cli
