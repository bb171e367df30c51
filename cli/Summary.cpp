#include "Summary.h"

#include "RunRequest.h"
#include "text/Utf8.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace quillmark::cli {

namespace {

std::string grouped(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string duration(double seconds) {
    const auto whole = static_cast<std::uint64_t>(std::llround(seconds));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                      static_cast<unsigned long long>(whole / 3600),
                      static_cast<unsigned long long>(whole / 60 % 60),
                      static_cast<unsigned long long>(whole % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                      static_cast<unsigned long long>(whole % 60));
    return text;
}

std::string keySpan(const InDoubt& d) {
    return d.firstKey == d.lastKey
               ? "the row with key " + d.firstKey.shown()
               : "the batch of keys " + d.firstKey.shown() + " to " + d.lastKey.shown() + " (" +
                     counted(d.rows, "row", "rows") + ")";
}

double rate(std::uint64_t rows, double seconds) {
    return seconds > 0 ? static_cast<double>(rows) / seconds : 0;
}

const char* outcomeName(const RunSummary& s) {
    switch (s.outcome) {
    case RunSummary::Outcome::Written:
        if (s.verify)
            return s.verified.differing > 0 ? "differences" : "verified";
        return s.dryRun ? "dry-run" : "written";
    case RunSummary::Outcome::Failed:
        return "failed";
    case RunSummary::Outcome::Interrupted:
        return "interrupted";
    }
    return "";
}

} // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string keyJson(const data::RowKey& key) {
    return key.text ? jsonString(text::toUtf8(*key.text)) : std::to_string(key.value);
}

std::string rangeJson(const std::optional<run::KeyRange>& range) {
    if (!range)
        return "null";
    auto end = [](const std::optional<std::int64_t>& n) {
        return n ? std::to_string(*n) : std::string("null");
    };
    return "{\"from\":" + end(range->from) + ",\"to\":" + end(range->to) + "}";
}

std::string linesJson(const std::string& text) {
    std::string j = "[";
    std::size_t from = 0;
    for (bool first = true;; first = false) {
        std::size_t to = text.find('\n', from);
        std::string line = text.substr(from, to == std::string::npos ? to : to - from);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        j += (first ? "" : ",") + jsonString(line);
        if (to == std::string::npos)
            break;
        from = to + 1;
    }
    return j + "]";
}

std::string utcNow() {
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[64];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

std::string counted(std::uint64_t n, const std::string& one, const std::string& many) {
    return grouped(n) + " " + (n == 1 ? one : many);
}

int RunSummary::exitStatus() const noexcept {
    switch (outcome) {
    case Outcome::Written:
        if (verify)
            return verified.differing > 0 ? exitStatus::failed : exitStatus::written;
        return !dryRun && (deleted > 0 || !unmatched.empty() || !changed.empty())
                   ? exitStatus::failed
                   : exitStatus::written;
    case Outcome::Failed:
        return exitStatus::failed;
    case Outcome::Interrupted:
        return interruptedStatus;
    }
    return exitStatus::failed;
}

std::string failureText(const Failure& f) {
    std::string text = f.step;
    if (f.range)
        text += " (keys in " + f.range->text() + ")";
    return text + ": " + f.message;
}

std::string failureJson(const Failure& f) {
    return "{\"key\":" + (f.key ? keyJson(*f.key) : std::string("null")) +
           ",\"range\":" + rangeJson(f.range) +
           ",\"sqlState\":" + (f.sqlState.empty() ? std::string("null") : jsonString(f.sqlState)) +
           ",\"message\":" + linesJson(failureText(f)) + "}";
}

std::string differenceJson(const Difference& d) {
    return "{\"key\":" + keyJson(d.key) + ",\"offset\":" + std::to_string(d.offset) +
           ",\"range\":" + rangeJson(d.range) + "}";
}

std::string summaryLine(const RunSummary& s) {
    const std::uint64_t perSecond =
        static_cast<std::uint64_t>(rate(s.dryRun || s.verify ? s.read : s.written, s.seconds));
    const std::string timing =
        " in " + fixed(s.seconds, 1) + " s (" + counted(perSecond, "row/s", "rows/s") + ")";
    std::string line;
    if (s.verify)
        line = "Verified " + counted(s.read, "row", "rows") + timing +
               ", nothing written: " + grouped(s.verified.equal) +
               (s.verified.equal == 1 ? " holds the conversion of its source, "
                                      : " hold the conversion of their source, ") +
               grouped(s.verified.differing) + (s.verified.differing == 1 ? " differs" : " differ");
    else if (s.dryRun)
        line = "Dry run" + timing + ": " + counted(s.read, "row", "rows") + " read, " +
               grouped(s.converted) + " converted, nothing written; " +
               counted(s.units, "code unit", "code units") + ": " + grouped(s.fates.exact) +
               " held exactly, " + grouped(s.fates.bestFit) + " to a best-fit character, " +
               grouped(s.fates.defaulted) + " to the default character" +
               (s.fates.firstByteOnly > 0 ? " (and " + grouped(s.fates.firstByteOnly) +
                                                " held in two bytes, of which only the first is "
                                                "written)"
                                          : std::string());
    else
        line = counted(s.written, "row", "rows") + " written" + timing;
    if (s.nullSources > 0)
        line += "; " + counted(s.nullSources, "row", "rows") + " without a source value left alone";
    if (s.rowsWithLoss)
        line += "; " + counted(*s.rowsWithLoss, "row", "rows") + " in the loss report";
    // Rows too long for the target are refused by the command itself, and listed among failures.
    std::uint64_t keyed = 0;
    for (const auto& f : s.failures)
        keyed += f.key ? 1 : 0;
    const std::uint64_t refused = keyed - std::min(keyed, s.tooLong);
    if (refused > 0)
        line += "; " + counted(refused, "row", "rows") + " refused by the server";
    if (s.tooLong > 0)
        line += "; " + counted(s.tooLong, "row", "rows") + " too long for the target";
    if (s.deleted > 0)
        line += "; " + counted(s.deleted, "row", "rows") + " deleted during the run";
    if (!s.unmatched.empty())
        line += "; " + counted(s.unmatched.size(), "key", "keys") + " with no row any more";
    if (!s.changed.empty())
        line += "; " + counted(s.changed.size(), "row", "rows") + " changed during the run";
    for (const auto& d : s.inDoubt)
        line += "; " + keySpan(d) + (d.range ? " in range " + d.range->text() : "") +
                " was in flight when " +
                (d.cancelled ? "the statement was cancelled" : "the link was lost") +
                (d.rows == 1 ? " and may have been written" : " and may be partly written");
    if (s.outcome == RunSummary::Outcome::Interrupted)
        line += "; interrupted";
    else if (s.outcome == RunSummary::Outcome::Failed)
        line += "; stopped by " + std::string(s.failures.size() == 1 ? "a failure" : "failures");
    return line;
}

namespace {

// The first kFailuresShown keys, then how many more.
std::string someKeys(const std::vector<UnmatchedKey>& all, const std::string& listedIn) {
    std::string keys;
    for (std::size_t i = 0; i < all.size() && i < kFailuresShown; ++i)
        keys += (i ? ", " : "") + all[i].key.shown();
    if (all.size() > kFailuresShown)
        keys += " and " + grouped(all.size() - kFailuresShown) + " more" +
                (listedIn.empty() ? "" : " (every one is in " + listedIn + ")");
    return keys;
}

} // namespace

std::optional<std::string> unmatchedLine(const RunSummary& s, const std::string& listedIn) {
    if (s.unmatched.empty())
        return std::nullopt;
    const bool one = s.unmatched.size() == 1;
    return std::string("No row with ") + (one ? "this key" : "these keys") +
           " any more (deleted or given another key since " + (one ? "it was" : "they were") +
           " read), so nothing was written for " + (one ? "it" : "them") + ": " +
           someKeys(s.unmatched, listedIn);
}

std::optional<std::string> changedLine(const RunSummary& s, const std::string& listedIn) {
    if (s.changed.empty())
        return std::nullopt;
    const bool one = s.changed.size() == 1;
    return std::string(one ? "The row with this key" : "The rows with these keys") +
           " changed during the run (another session changed the source, or gave the key to "
           "another row, since " +
           (one ? "it was" : "they were") + " read), so nothing was written for " +
           (one ? "it" : "them") + ": " + someKeys(s.changed, listedIn);
}

std::string unwrittenKeyJson(const UnmatchedKey& k, bool changed) {
    return "{\"key\":" + keyJson(k.key) + ",\"range\":" + rangeJson(k.range) +
           ",\"sqlState\":null,\"message\":" +
           linesJson(changed ? "The row with key " + k.key.shown() +
                                   " changed during the run: nothing was written for it"
                             : "No row with key " + k.key.shown() +
                                   " any more: nothing was written for it") +
           "}";
}

std::vector<std::string> differenceLines(const RunSummary& s, const std::string& listedIn) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < s.differences.size() && i < kFailuresShown; ++i)
        lines.push_back("The row with key " + s.differences[i].key.shown() +
                        " differs from the conversion of its source from byte " +
                        std::to_string(s.differences[i].offset) + " on");
    const std::uint64_t shown = std::min<std::uint64_t>(s.differences.size(), kFailuresShown);
    if (s.verified.differing > shown) {
        const std::uint64_t more = s.verified.differing - shown;
        lines.push_back("and " + grouped(more) + (more == 1 ? " more row" : " more rows") +
                        " that differ" +
                        (listedIn.empty() ? " (--differences FILE lists every one)"
                                          : " (every one is in " + listedIn + ")"));
    }
    return lines;
}

std::vector<std::string> failureLines(const RunSummary& s, const std::string& listedIn) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < s.failures.size() && i < kFailuresShown; ++i)
        lines.push_back(failureText(s.failures[i]));
    if (s.failures.size() > kFailuresShown) {
        const std::size_t more = s.failures.size() - kFailuresShown;
        lines.push_back("and " + grouped(more) + (more == 1 ? " more failure" : " more failures") +
                        (listedIn.empty() ? "" : " (every one is in " + listedIn + ")"));
    }
    return lines;
}

std::vector<std::string> lastKeyLines(const RunSummary& s) {
    auto shown = [](const std::optional<data::RowKey>& key) {
        return key ? key->shown() : std::string("none yet");
    };
    if (s.ranges.empty())
        return {"Last key confirmed: " + shown(s.lastKey)};
    std::vector<std::string> lines;
    for (const auto& r : s.ranges)
        lines.push_back("Range " + r.range.text() + ": last key confirmed " + shown(r.lastKey));
    return lines;
}

std::string summaryJson(const RunSummary& s) {
    std::string j = "{\"status\":" + jsonString(outcomeName(s)) +
                    ",\"exitStatus\":" + std::to_string(s.exitStatus());
    j += ",\"rowsTotal\":" + (s.total ? std::to_string(*s.total) : std::string("null"));
    std::uint64_t inDoubt = 0;
    for (const auto& d : s.inDoubt)
        inDoubt += d.rows;
    j += ",\"rowsRead\":" + std::to_string(s.read) +
         ",\"rowsNullSource\":" + std::to_string(s.nullSources) +
         ",\"rowsConverted\":" + std::to_string(s.converted) +
         ",\"rowsWritten\":" + std::to_string(s.written) +
         ",\"rowsInDoubt\":" + std::to_string(inDoubt) +
         ",\"rowsUnmatched\":" + std::to_string(s.unmatched.size()) +
         ",\"rowsChanged\":" + std::to_string(s.changed.size()) +
         ",\"rowsDeleted\":" + std::to_string(s.deleted) + ",\"seconds\":" + fixed(s.seconds, 3) +
         ",\"rowsPerSecond\":" +
         fixed(rate(s.dryRun || s.verify ? s.read : s.written, s.seconds), 1) +
         ",\"batch\":" + std::to_string(s.batch) + ",\"jobs\":" + std::to_string(s.jobs);
    if (s.tooLong > 0)
        j += ",\"rowsTooLong\":" + std::to_string(s.tooLong);
    if (s.dryRun)
        j += ",\"codeUnits\":{\"total\":" + std::to_string(s.units) +
             ",\"exact\":" + std::to_string(s.fates.exact) +
             ",\"bestFit\":" + std::to_string(s.fates.bestFit) +
             ",\"defaultCharacter\":" + std::to_string(s.fates.defaulted) +
             ",\"firstByteOnly\":" + std::to_string(s.fates.firstByteOnly) + "}";
    j += ",\"inDoubt\":[";
    for (std::size_t i = 0; i < s.inDoubt.size(); ++i) {
        const InDoubt& d = s.inDoubt[i];
        j += std::string(i ? "," : "") + "{\"rows\":" + std::to_string(d.rows) +
             ",\"firstKey\":" + keyJson(d.firstKey) + ",\"lastKey\":" + keyJson(d.lastKey) +
             ",\"range\":" + rangeJson(d.range) +
             ",\"cause\":" + jsonString(d.cancelled ? "cancelled" : "link lost") + "}";
    }
    j += "],\"unmatchedKeys\":[";
    for (std::size_t i = 0; i < s.unmatched.size(); ++i)
        j += std::string(i ? "," : "") + keyJson(s.unmatched[i].key);
    j += "],\"changedKeys\":[";
    for (std::size_t i = 0; i < s.changed.size(); ++i)
        j += std::string(i ? "," : "") + keyJson(s.changed[i].key);
    j += "],\"failures\":[";
    for (std::size_t i = 0; i < s.failures.size(); ++i)
        j += std::string(i ? "," : "") + failureJson(s.failures[i]);
    j += "]";
    const RunFacts& f = s.facts;
    j += ",\"mode\":" +
         jsonString(s.verify   ? "verify"
                    : s.dryRun ? "dry-run"
                               : "write") +
         ",\"codePage\":" + std::to_string(f.codePage) + ",\"server\":" + jsonString(f.server) +
         ",\"database\":" + jsonString(f.database) +
         ",\"schema\":" + (f.schema.empty() ? std::string("null") : jsonString(f.schema)) +
         ",\"table\":" + jsonString(f.table) + ",\"columns\":{\"key\":" + jsonString(f.key) +
         ",\"source\":" + jsonString(f.source) + ",\"target\":" + jsonString(f.target) +
         "},\"started\":" + (f.started.empty() ? std::string("null") : jsonString(f.started)) +
         ",\"guard\":" + (s.guard ? (*s.guard ? "true" : "false") : "null");
    j += ",\"ranges\":[";
    for (std::size_t i = 0; i < s.ranges.size(); ++i)
        j += std::string(i ? "," : "") + "{\"from\":" +
             (s.ranges[i].range.from ? std::to_string(*s.ranges[i].range.from) : "null") +
             ",\"to\":" + (s.ranges[i].range.to ? std::to_string(*s.ranges[i].range.to) : "null") +
             ",\"rowsRead\":" + std::to_string(s.ranges[i].read) +
             ",\"rowsWritten\":" + std::to_string(s.ranges[i].written) + ",\"lastKey\":" +
             (s.ranges[i].lastKey ? keyJson(*s.ranges[i].lastKey) : std::string("null")) + "}";
    j += "]";
    if (s.ranges.empty())
        j += ",\"lastKey\":" + (s.lastKey ? keyJson(*s.lastKey) : std::string("null"));
    if (s.rowsWithLoss)
        j += ",\"rowsWithLoss\":" + std::to_string(*s.rowsWithLoss);
    if (s.verify) {
        j += ",\"rowsEqual\":" + std::to_string(s.verified.equal) +
             ",\"rowsDiffering\":" + std::to_string(s.verified.differing) + ",\"differences\":[";
        for (std::size_t i = 0; i < s.differences.size(); ++i)
            j += std::string(i ? "," : "") + differenceJson(s.differences[i]);
        j += "]";
    }
    return j + "}";
}

std::string endedJson(const std::string& status, int exitStatus, const std::string& message) {
    return "{\"status\":" + jsonString(status) + ",\"exitStatus\":" + std::to_string(exitStatus) +
           ",\"message\":" + linesJson(message) + "}";
}

std::string progressLine(std::uint64_t done, std::optional<std::int64_t> total, double seconds) {
    const double perSecond = rate(done, seconds);
    std::string line = grouped(done);
    if (total && *total > 0) {
        const auto all = static_cast<std::uint64_t>(*total);
        line +=
            " of " + grouped(all) + " rows  " +
            fixed(100.0 * static_cast<double>(std::min(done, all)) / static_cast<double>(all), 0) +
            "%";
    } else {
        line += " rows";
    }
    line += "  " + counted(static_cast<std::uint64_t>(perSecond), "row/s", "rows/s");
    if (total && perSecond > 0 && static_cast<std::uint64_t>(*total) > done)
        line +=
            "  " +
            duration(static_cast<double>(static_cast<std::uint64_t>(*total) - done) / perSecond) +
            " left";
    return line;
}

} // namespace quillmark::cli
