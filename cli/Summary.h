#pragma once

#include "convert/UnitFate.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmark::cli {

// A failure of the run: a row the server refused (with its key), or an error that ended a range
// or the whole run (no key).
struct Failure {
    std::optional<std::int32_t> key;
    std::string message;
    std::string range;   // the key range it happened in, "[from, to)"; empty for a run in one piece
    bool fromRun = true; // false for the command's own words, which the window never shows
};

struct RunSummary {
    enum class Outcome { Written, Failed, Interrupted };
    Outcome outcome = Outcome::Written;
    bool dryRun = false;
    std::optional<std::int64_t> total; // rows counted before the run
    std::uint64_t read = 0;
    std::uint64_t converted = 0;
    std::uint64_t written = 0;
    std::uint64_t units = 0;
    convert::FateCounts fates;
    double seconds = 0;
    unsigned jobs = 1;
    std::size_t batch = 1;
    std::vector<Failure> failures;

    int exitStatus() const noexcept;
};

// The message the window's error box shows for a failure (the command's own words as they are).
std::string windowText(const Failure& failure);

// The line the run ends with: rows written (or read, for a dry run), time and rate.
std::string summaryLine(const RunSummary& summary);
// The lines before it for each failure, in the window's words, with key and range.
std::vector<std::string> failureLines(const RunSummary& summary);
// The summary as one JSON object, on one line.
std::string summaryJson(const RunSummary& summary);

// The progress line: rows done of the total, rows per second and time left.
std::string progressLine(std::uint64_t done, std::optional<std::int64_t> total, double seconds);

} // namespace quillmark::cli
