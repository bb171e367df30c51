#pragma once

#include "run/KeyRanges.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
// The rewrites are a thread's of their own, so that a batch does not wait for the disk: each
// takes every batch confirmed before it began, and the file is never ahead of the server (a
// process killed may leave it a write behind: those rows are written again, with the same bytes).
// Thread-safe: every range's job records its own batches.
class Journal {
  public:
    // Reads the file when there is one: a journal made for other facts throws BadRequest naming
    // what differs. Throws BadRequest for a file that is no journal.
    Journal(std::string file, JournalFacts facts);
    ~Journal(); // without flush(), what is not written yet is lost
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    const std::string& file() const noexcept { return file_; }
    // The ranges of the run it records; empty for a new journal.
    std::vector<JournalRange> ranges() const;
    bool finished() const;

    // A new journal's ranges, written at once.
    void begin(const std::vector<run::KeyRange>& ranges);
    // Recorded at once and written soon; a write that failed since the last call throws here.
    void confirmed(std::size_t range, std::int64_t lastKey);
    void finish(std::size_t range);
    // Waits until the file holds everything recorded. Throws std::runtime_error when a write
    // failed that no call above has thrown yet.
    void flush();

    // The journal's text, for tests and for the file.
    std::string text() const;

  private:
    std::string textOf(const std::vector<JournalRange>& ranges) const;
    void write(const std::string& text) const;
    void recorded(std::unique_lock<std::mutex>& lock); // a change to write, under mutex_
    void writeChanges();                               // the writer's thread

    std::string file_;
    JournalFacts facts_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<JournalRange> ranges_;
    std::uint64_t version_ = 0; // changes recorded
    std::uint64_t written_ = 0; // of them, those the file holds
    std::exception_ptr failure_;
    bool failureTold_ = false; // thrown to a caller once
    bool stopping_ = false;
    std::thread writer_;
};

} // namespace quillmark::cli
