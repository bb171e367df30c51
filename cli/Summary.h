#pragma once

#include "convert/UnitFate.h"
#include "data/RowKey.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmark::cli {

// A failure of the run: a row refused (with its key), or an error that ended a range or the whole
// run (no key).
struct Failure {
    std::optional<data::RowKey> key;
    std::string step;    // what failed, in the command's words: "Writing the row with key 5 failed"
    std::string message; // the server's words, or the command's own
    std::string range = {}; // the key range it happened in, "[from, to)"; empty for one piece
    std::string sqlState = {};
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
    std::uint64_t tooLong = 0; // rows whose result the target cannot hold
    convert::FateCounts fates;
    double seconds = 0;
    unsigned jobs = 1;
    std::size_t batch = 1;
    std::vector<Failure> failures;

    int exitStatus() const noexcept;
};

// A failure in one line: the step, the key range, the message.
std::string failureText(const Failure& failure);
// A failure as one JSON object: key, range, SQLSTATE and its text.
std::string failureJson(const Failure& failure);

// Failures shown on standard error: the first ones, then how many more there are.
inline constexpr std::size_t kFailuresShown = 20;

// The line the run ends with: rows written (or read, for a dry run), time and rate.
std::string summaryLine(const RunSummary& summary);
// The lines before it: the first kFailuresShown failures, then "and N more failures"; `listedIn`
// names the file that holds every one, if any.
std::vector<std::string> failureLines(const RunSummary& summary, const std::string& listedIn = {});
// The summary as one JSON object, on one line.
std::string summaryJson(const RunSummary& summary);

// The progress line: rows done of the total, rows per second and time left.
std::string progressLine(std::uint64_t done, std::optional<std::int64_t> total, double seconds);

} // namespace quillmark::cli
