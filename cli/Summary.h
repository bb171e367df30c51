#pragma once

#include "convert/UnitFate.h"
#include "data/RowKey.h"
#include "run/KeyRanges.h"
#include "run/Verify.h"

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
    std::optional<run::KeyRange> range = {}; // the key range it happened in; none for one piece
    std::string sqlState = {};
};

// Rows sent whose answer never came, by the keys of the first and the last.
struct InDoubt {
    std::uint64_t rows = 0;
    data::RowKey firstKey;
    data::RowKey lastKey;
    std::optional<run::KeyRange> range; // as in Failure
    bool cancelled = false;             // by a second Ctrl+C; else the link was lost
};

// A key whose UPDATE matched no row: no row has it any more (deleted or given another key since it
// was read), or, with the guard, its row no longer holds the source that was read.
struct UnmatchedKey {
    data::RowKey key;
    std::optional<run::KeyRange> range;
};

// A row whose target does not hold what the conversion of its source gives (--verify).
struct Difference {
    data::RowKey key;
    std::size_t offset = 0; // the first byte that differs
    std::optional<run::KeyRange> range;
};

// What the run was asked to work on, for a script to tell one run from another.
struct RunFacts {
    unsigned codePage = 0;
    std::string server, database, table, key, source, target; // UTF-8
    std::string started;                                      // ISO 8601, UTC
    std::string schema = {};                                  // empty: the table named alone
};

// One key range of a run with --jobs and what was done in it.
struct RangeSummary {
    run::KeyRange range;
    std::uint64_t read = 0;
    std::uint64_t written = 0;
    // The last key of the last batch the server confirmed committed, by this run or (resumed
    // from a journal) by an earlier one.
    std::optional<data::RowKey> lastKey = {};
};

struct RunSummary {
    enum class Outcome { Written, Failed, Interrupted };
    Outcome outcome = Outcome::Written;
    bool dryRun = false;
    bool verify = false; // compared, nothing written
    RunFacts facts;
    std::optional<std::int64_t> total; // rows counted before the run
    std::uint64_t read = 0;
    std::uint64_t nullSources = 0; // rows read whose source is NULL
    std::uint64_t deleted = 0;     // rows the cursor reported deleted during the run
    std::uint64_t converted = 0;
    std::uint64_t written = 0; // rows the server confirmed written, and only those
    std::uint64_t units = 0;
    std::uint64_t tooLong = 0; // rows whose result the target cannot hold
    convert::FateCounts fates;
    double seconds = 0;
    unsigned jobs = 1;
    std::size_t batch = 1;
    std::vector<Failure> failures;
    std::vector<UnmatchedKey> unmatched; // no row with the key any more
    std::vector<UnmatchedKey> changed;   // the key's row changed during the run (the guard)
    // Whether the UPDATEs were guarded by the source's hash; none for a run that writes nothing.
    std::optional<bool> guard;
    std::vector<InDoubt> inDoubt;
    std::vector<RangeSummary> ranges;    // with --jobs
    std::optional<data::RowKey> lastKey; // as in RangeSummary, for a run of one range
    run::VerifyCounts verified;          // --verify
    // The first kDifferencesKept rows that differ; `verified.differing` counts every one.
    std::vector<Difference> differences;
    std::optional<std::uint64_t> rowsWithLoss; // rows the loss report lists, with --report
    // The exit status of an interrupted run: 130 for Ctrl+C, 143 for SIGTERM, 129 for SIGHUP.
    int interruptedStatus = 130;

    // 1 also for a run that ended well but could not write a row as it was read (deleted, gone
    // or changed during the run).
    int exitStatus() const noexcept;
};

// Differing rows kept for the summary; the file of --differences has every one.
inline constexpr std::size_t kDifferencesKept = 10000;

// Text as a JSON string, quoted and escaped.
std::string jsonString(const std::string& text);
// A key as JSON: a number, or the text as read for a key held as text.
std::string keyJson(const data::RowKey& key);
// A key range as JSON, {"from": n, "to": n} with null for an open end; null for none.
std::string rangeJson(const std::optional<run::KeyRange>& range);
// Text of one or more lines as a JSON list of its lines.
std::string linesJson(const std::string& text);

// A failure in one line: the step, the key range, the message.
std::string failureText(const Failure& failure);
// A failure as one JSON object: key, range, SQLSTATE and its text.
std::string failureJson(const Failure& failure);

// A differing row as one JSON object: key, first differing byte, key range.
std::string differenceJson(const Difference& difference);

// Failures shown on standard error: the first ones, then how many more there are.
inline constexpr std::size_t kFailuresShown = 20;

// "1 row", "2 rows": a count with its noun, grouped by thousands.
std::string counted(std::uint64_t n, const std::string& one, const std::string& many);

// The line the run ends with: rows written (or read, for a dry run), time and rate, rows without
// a source value and refused, and any batch whose outcome is unknown.
std::string summaryLine(const RunSummary& summary);
// The lines before it: the first kFailuresShown failures, then "and N more failures"; `listedIn`
// names the file that holds every one, if any.
std::vector<std::string> failureLines(const RunSummary& summary, const std::string& listedIn = {});
// The lines naming the first rows that differ (--verify), then how many more there are.
std::vector<std::string> differenceLines(const RunSummary& summary,
                                         const std::string& listedIn = {});
// The last key confirmed, of the run or of each range: "Last key confirmed: 250000" or
// "Range [1, 500): last key confirmed 499" ("none yet" before the first batch).
std::vector<std::string> lastKeyLines(const RunSummary& summary);
// The line naming the keys that matched no row, none when there are none; `listedIn` names the file
// that holds every one, if any.
std::optional<std::string> unmatchedLine(const RunSummary& summary,
                                         const std::string& listedIn = {});
// The line naming the keys whose row changed during the run, none when there are none.
std::optional<std::string> changedLine(const RunSummary& summary, const std::string& listedIn = {});
// A key not written because its row went or changed during the run, as the errors file has it:
// the key, the range, no SQLSTATE and what happened.
std::string unwrittenKeyJson(const UnmatchedKey& key, bool changed);
// The summary as one JSON object, on one line.
std::string summaryJson(const RunSummary& summary);

// The current time as ISO 8601 in UTC, to the millisecond: "2026-12-31T20:01:02.345Z".
std::string utcNow();

// The JSON object of a run that ended before it began (bad options: "bad-request", exit status 2;
// an unexpected failure: "failed", 1): its status and message.
std::string endedJson(const std::string& status, int exitStatus, const std::string& message);

// The progress line: rows done of the total, rows per second and time left.
std::string progressLine(std::uint64_t done, std::optional<std::int64_t> total, double seconds);

} // namespace quillmark::cli
