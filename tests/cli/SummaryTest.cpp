/*
 * Pins down the text and JSON a run reports when it ends, and the exit status that goes with them.
 * Each test fills a RunSummary by hand or passes plain values, so neither a server nor a real run
 * is involved. Free functions then turn those values into the closing line, lists of failures,
 * differences or keys, the JSON object and the progress line. Expectations compare literal text,
 * so a change of wording, number format or JSON key order shows up here. Several tests alter one
 * summary step by step, so their statements depend on the order they stand in.
 */
#include "Summary.h"

#include <gtest/gtest.h>

using namespace quillmark::cli;

TEST(Summary, ExitStatusAndLastLineFollowTheOutcome) {
    RunSummary s;
    // The counts add up: 20,003 read is 3 NULL sources plus 20,000 converted. The rate comes from
    // 20,000 rows over 4.0 s, which gives 5,000 rows/s.
    s.read = 20003;
    s.nullSources = 3;
    s.converted = 20000;
    s.written = 20000;
    s.seconds = 4.0;
    EXPECT_EQ(s.exitStatus(), 0);
    EXPECT_EQ(
        summaryLine(s),
        "20,000 rows written in 4.0 s (5,000 rows/s); 3 rows without a source value left alone");
    s.outcome = RunSummary::Outcome::Interrupted;
    // With interruptedStatus left at its default an interrupted run ends with 130; setting the
    // field below replaces that value.
    EXPECT_EQ(s.exitStatus(), 130);
    EXPECT_NE(summaryLine(s).find("; interrupted"), std::string::npos);
    s.interruptedStatus = 143;
    EXPECT_EQ(s.exitStatus(), 143);
    // interruptedStatus still holds 143 here, yet the status expected below is 1: the field has no
    // say once the outcome is Failed.
    s.outcome = RunSummary::Outcome::Failed;
    // The first failure has a key, a range and an SQL state, the second just its two texts. The
    // line shows the range as half open, [1, 5001), and leaves the SQL state out; without a range
    // the parentheses vanish as well.
    s.failures = {{7, "Writing the row with key 7 failed",
                   "String or binary data would be truncated.", quillmark::run::KeyRange{1, 5001},
                   "22001"},
                  {std::nullopt, "Connecting to the server failed", "Login failed"}};
    EXPECT_EQ(s.exitStatus(), 1);
    const auto lines = failureLines(s);
    // ASSERT stops the test here if the count is off, since the lines below index into the vector.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Writing the row with key 7 failed (keys in [1, 5001)): String or binary "
                        "data would be truncated.");
    EXPECT_EQ(lines[1], "Connecting to the server failed: Login failed");
}

// The first 20 failures are shown, then how many more there are and where they all are; a key
// held as text is quoted in the line and a string in JSON.
TEST(Summary, ManyFailuresAreShownUpToTwentyThenCounted) {
    RunSummary s;
    s.outcome = RunSummary::Outcome::Failed;
    // The key text is "0" plus the last digit of i, so 7 gives "07" and 17 gives "07" again.
    // Failures with the same key text are not merged: all 25 count.
    for (int i = 1; i <= 25; ++i)
        s.failures.push_back(
            {quillmark::data::RowKey(i, u"0" + std::u16string(1, u'0' + i % 10), true),
             "Writing a row failed", "refused"});
    auto lines = failureLines(s, "errors.jsonl");
    // 20 failures and one closing line make 21; the closing line counts the other 25 - 20 = 5.
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines.back(), "and 5 more failures (every one is in errors.jsonl)");
    // With 21 failures just one is left over, which brings out the singular. No file name is
    // passed this time, so the hint in parentheses is dropped.
    s.failures.resize(21);
    lines = failureLines(s);
    EXPECT_EQ(lines.back(), "and 1 more failure");
    // Index 6 is the failure made with i = 7. Its two texts are joined by a colon into one
    // message, and the absent range and SQL state appear as null instead of being left out.
    EXPECT_EQ(failureJson(s.failures[6]),
              "{\"key\":\"07\",\"range\":null,\"sqlState\":null,\"message\":[\"Writing a "
              "row failed: refused\"]}");
    // A range without a lower bound keeps its "from" key, with null as the value.
    s.failures[6].range = quillmark::run::KeyRange{std::nullopt, 9};
    EXPECT_NE(failureJson(s.failures[6]).find("\"range\":{\"from\":null,\"to\":9},"),
              std::string::npos);
}

TEST(Summary, JsonIsOneObjectWithEscapedTexts) {
    RunSummary s;
    s.outcome = RunSummary::Outcome::Failed;
    s.total = 10;
    s.read = 4;
    s.converted = 4;
    s.written = 3;
    s.seconds = 0.5;
    s.batch = 100;
    s.guard = true;
    // The message holds quotes and a line break. In the JSON the quotes are escaped, and the break
    // splits the message into two array elements, so no CR or LF remains in the text.
    s.failures = {{3, "Writing the row with key 3 failed",
                   "bad \"value\"\r\nThe statement has been terminated.", std::nullopt, "22001"}};
    s.facts = {1252, "db1\\prod", "shop", "t", "id", "src", "dst", "2026-12-31T20:01:02.345Z", ""};
    // Comparing the whole object fixes the key order and the number formats too: seconds with
    // three decimals, the rate with one. The rate is 3 rows written over 0.5 s, so 6.0; the 4 rows
    // read would give 8.0.
    EXPECT_EQ(summaryJson(s),
              "{\"status\":\"failed\",\"exitStatus\":1,\"rowsTotal\":10,\"rowsRead\":4,"
              "\"rowsNullSource\":0,\"rowsConverted\":4,\"rowsWritten\":3,\"rowsInDoubt\":0,"
              "\"rowsUnmatched\":0,\"rowsChanged\":0,\"rowsDeleted\":0,\"seconds\":0.500,"
              "\"rowsPerSecond\":6.0,\"batch\":100,\"jobs\":1,"
              "\"inDoubt\":[],\"unmatchedKeys\":[],\"changedKeys\":[],\"failures\":[{\"key\":3,"
              "\"range\":null,"
              "\"sqlState\":\"22001\",\"message\":[\"Writing the row with key 3 failed: bad "
              "\\\"value\\\"\",\"The statement has been terminated.\"]}],\"mode\":\"write\","
              "\"codePage\":1252,\"server\":\"db1\\\\prod\",\"database\":\"shop\",\"schema\":null,"
              "\"table\":\"t\","
              "\"columns\":{\"key\":\"id\",\"source\":\"src\",\"target\":\"dst\"},"
              "\"started\":\"2026-12-31T20:01:02.345Z\",\"guard\":true,\"ranges\":[],"
              "\"lastKey\":null}");
    RunSummary dry;
    dry.dryRun = true;
    dry.units = 8;
    // The first three counts add up to the 8 units (3 + 2 + 3). The 1 under firstByteOnly comes on
    // top of them, so the four do not sum to the total.
    dry.fates = {3, 2, 3, 1};
    EXPECT_NE(summaryJson(dry).find("\"status\":\"dry-run\""), std::string::npos);
    EXPECT_NE(summaryJson(dry).find("\"codeUnits\":{\"total\":8,\"exact\":3,\"bestFit\":2,"
                                    "\"defaultCharacter\":3,\"firstByteOnly\":1}"),
              std::string::npos);
    EXPECT_NE(summaryJson(dry).find("\"mode\":\"dry-run\""), std::string::npos);
}

// A verify pass: its line and JSON count the rows that hold their conversion and those that
// differ, name the first 20 of them, and end with 1 when one differs.
TEST(Summary, VerifyCountsTheRowsThatDifferAndNamesTheFirst) {
    RunSummary s;
    s.verify = true;
    s.read = 30;
    s.nullSources = 2;
    s.converted = 28;
    s.seconds = 2.0;
    // The pair is rows equal, then rows differing; together they are the 30 rows read less the 2
    // NULL sources. The rate is of rows read, 30 / 2.0 = 15, as a verify pass writes nothing.
    s.verified = {28, 0};
    EXPECT_EQ(s.exitStatus(), 0);
    EXPECT_EQ(summaryLine(s), "Verified 30 rows in 2.0 s (15 rows/s), nothing written: 28 hold the "
                              "conversion of their source, 0 differ; 2 rows without a source "
                              "value left alone");
    EXPECT_NE(summaryJson(s).find("\"status\":\"verified\",\"exitStatus\":0,"), std::string::npos);
    EXPECT_TRUE(differenceLines(s).empty());
    // These counts no longer fit the rows read; they serve to bring out the singular forms
    // "holds", "its" and "differs".
    s.verified = {1, 1};
    EXPECT_NE(summaryLine(s).find(": 1 holds the conversion of its source, 1 differs;"),
              std::string::npos)
        << summaryLine(s);
    s.verified = {3, 25};
    // Keys run from 0 and the offsets cycle through 0, 1 and 2. Key 4 therefore gets offset 4 % 3
    // = 1, which the line prints unchanged as "from byte 1 on".
    for (int i = 0; i < 25; ++i)
        s.differences.push_back(
            {i, static_cast<std::size_t>(i % 3), quillmark::run::KeyRange{0, 100}});
    // The outcome was never set to Failed, so it is the differing rows that turn the status from 0
    // to 1.
    EXPECT_EQ(s.exitStatus(), 1);
    const auto lines = differenceLines(s, "diff.tsv");
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[4],
              "The row with key 4 differs from the conversion of its source from byte 1 on");
    EXPECT_EQ(lines.back(), "and 5 more rows that differ (every one is in diff.tsv)");
    const std::string json = summaryJson(s);
    EXPECT_NE(json.find("\"status\":\"differences\",\"exitStatus\":1,"), std::string::npos);
    EXPECT_NE(json.find("\"mode\":\"verify\""), std::string::npos);
    EXPECT_NE(json.find("\"rowsEqual\":3,\"rowsDiffering\":25,\"differences\":[{\"key\":0,"
                        "\"offset\":0,\"range\":{\"from\":0,\"to\":100}},{\"key\":1,"),
              std::string::npos)
        << json;
}

TEST(Summary, ProgressLineShowsShareRateAndTimeLeft) {
    // The share is 5,000 / 20,000 = 25%, and the 15,000 rows left at 2,500 rows/s take 6 seconds.
    EXPECT_EQ(progressLine(5000, 20000, 2.0), "5,000 of 20,000 rows  25%  2,500 rows/s  0:06 left");
    // Without a total neither a share nor a time left can be worked out, so both are dropped.
    EXPECT_EQ(progressLine(5000, std::nullopt, 2.0), "5,000 rows  2,500 rows/s");
    // No time has passed, so the rate must come out as 0 and not as a division by zero; with no
    // rate there is no time left to show.
    EXPECT_EQ(progressLine(0, 20000, 0.0), "0 of 20,000 rows  0%  0 rows/s");
    // 100,000,000 rows left at 1 row/s are 100,000,000 seconds, or 27777:46:40. Hours keep growing
    // and are not turned into days.
    EXPECT_EQ(progressLine(1, 100000001, 1.0),
              "1 of 100,000,001 rows  0%  1 row/s  27777:46:40 left");
}

// What the line says is counted as such: NULL sources, refused rows and keys that matched nothing
// each by their own count, one of a thing in the singular, and a batch whose answer never came
// named by its keys.
// The rows without a source value are those read with a NULL source, and no others: not the rows
// read and left unwritten by a dry run, a failure or rows deleted, too long or unmatched.
TEST(Summary, RowsWithoutASourceValueAreTheNullSourcesOnly) {
    // In each case read equals nullSources + deleted + converted. The count cannot be had by
    // subtracting the rows written: the failed run has 10 - 3 = 7 rows unwritten but 2 NULL
    // sources.
    const struct {
        const char* what;
        bool dryRun;
        RunSummary::Outcome outcome;
        std::uint64_t read, nullSources, deleted, converted, written, tooLong;
    } cases[] = {
        {"a run", false, RunSummary::Outcome::Written, 10, 2, 1, 7, 7, 0},
        {"a dry run", true, RunSummary::Outcome::Written, 10, 2, 1, 7, 0, 1},
        {"a failed run", false, RunSummary::Outcome::Failed, 10, 2, 0, 8, 3, 0},
        {"a run cut short by a row too long", false, RunSummary::Outcome::Failed, 10, 3, 0, 7, 6,
         1},
        {"no NULL source", true, RunSummary::Outcome::Written, 10, 0, 0, 10, 0, 0},
        {"no NULL source, failed", false, RunSummary::Outcome::Failed, 10, 0, 0, 10, 4, 0},
    };
    for (const auto& c : cases) {
        RunSummary s;
        s.dryRun = c.dryRun;
        s.outcome = c.outcome;
        s.read = c.read;
        s.nullSources = c.nullSources;
        s.deleted = c.deleted;
        s.converted = c.converted;
        s.written = c.written;
        s.tooLong = c.tooLong;
        s.units = c.converted * 3;
        s.fates.exact = s.units;
        s.seconds = 1.0;
        const std::string line = summaryLine(s);
        const std::string clause = " without a source value left alone";
        // With no NULL source the clause must be missing altogether, not say "0 rows".
        if (c.nullSources > 0)
            EXPECT_NE(line.find("; " + counted(c.nullSources, "row", "rows") + clause),
                      std::string::npos)
                << c.what << ": " << line;
        else
            EXPECT_EQ(line.find(clause), std::string::npos) << c.what << ": " << line;
        // Unlike the line, the JSON carries the count even when it is 0. The comma after the
        // number keeps 2 from matching the start of a longer number.
        EXPECT_NE(summaryJson(s).find(",\"rowsNullSource\":" + std::to_string(c.nullSources) + ","),
                  std::string::npos)
            << c.what << ": " << summaryJson(s);
    }
}

// A dry run's rate is of the rows read (it writes none), and a single row too long for the
// target is counted in the JSON as any number of them is.
TEST(Summary, ADryRunsJsonHasItsRateAndItsRowTooLong) {
    RunSummary s;
    s.dryRun = true;
    // written stays 0, so a rate taken from it would be 0; 100 rows read in 2.0 s give the 50
    // expected below.
    s.read = 100;
    s.converted = 100;
    s.tooLong = 1;
    s.seconds = 2.0;
    const std::string json = summaryJson(s);
    EXPECT_NE(json.find(",\"rowsPerSecond\":50.0,"), std::string::npos) << json;
    EXPECT_NE(json.find(",\"rowsTooLong\":1"), std::string::npos) << json;
    EXPECT_NE(summaryLine(s).find("(50 rows/s)"), std::string::npos) << summaryLine(s);
}

TEST(Summary, EachKindOfRowIsCountedAsWhatItIs) {
    RunSummary s;
    s.outcome = RunSummary::Outcome::Failed;
    s.read = 5;
    s.converted = 4;
    s.written = 1;
    s.seconds = 1.0;
    s.failures = {
        {3, "Writing the row with key 3 failed", "String or binary data would be truncated."}};
    s.unmatched = {{4, std::nullopt}};
    // One more row was read than converted, but nullSources is still 0, so the line says nothing
    // of a missing source value: the clause follows the counter, not the difference.
    EXPECT_EQ(summaryLine(s), "1 row written in 1.0 s (1 row/s); 1 row refused by the server; 1 "
                              "key with no row any more; stopped by a failure");
    EXPECT_EQ(unmatchedLine(s), "No row with this key any more (deleted or given another key "
                                "since it was read), so nothing was written for it: 4");
    s.nullSources = 1;
    // This failure has no key, so the refused rows stay at 1 while the ending changes to "stopped
    // by failures".
    s.failures.push_back(
        {std::nullopt, "Writing the rows failed", "The connection to the server was lost."});
    // Both keys are inclusive: 201 to 300 is 100 rows. That number also becomes rowsInDoubt in the
    // JSON, apart from rowsWritten.
    s.inDoubt = {{100, 201, 300, std::nullopt, false}};
    EXPECT_EQ(
        summaryLine(s),
        "1 row written in 1.0 s (1 row/s); 1 row without a source value left alone; 1 row "
        "refused by the server; 1 key with no row any more; the batch of keys 201 to 300 (100 "
        "rows) was in flight when the link was lost and may be partly written; stopped by "
        "failures");
    const std::string json = summaryJson(s);
    EXPECT_NE(json.find("\"rowsNullSource\":1,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"rowsWritten\":1,\"rowsInDoubt\":100,\"rowsUnmatched\":1,"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"inDoubt\":[{\"rows\":100,\"firstKey\":201,\"lastKey\":300,"
                        "\"range\":null,\"cause\":\"link lost\"}],\"unmatchedKeys\":[4]"),
              std::string::npos)
        << json;

    // The same key 23 times over shows that duplicates are listed one by one: 20 are named and 3
    // counted. unmatchedLine returns an optional, which may be dereferenced here because the list
    // is not empty.
    s.unmatched.assign(23, {9, std::nullopt});
    EXPECT_NE(unmatchedLine(s)->find(": 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9 "
                                     "and 3 more"),
              std::string::npos);
    EXPECT_EQ(endedJson("bad-request", 2, "--batch: \"x\" is no number"),
              "{\"status\":\"bad-request\",\"exitStatus\":2,\"message\":[\"--batch: "
              "\\\"x\\\" is no number\"]}");
}

// Rows that changed under a run that otherwise ended well: counted apart from the keys gone, named
// (the first 20 on standard error, the rest in the errors file), and the exit status is 1.
TEST(Summary, RowsChangedDuringTheRunAreNamedAndFailTheRun) {
    RunSummary s;
    s.read = 30;
    s.converted = 30;
    s.written = 27;
    s.seconds = 1.0;
    s.guard = true;
    s.unmatched = {{11, std::nullopt}};
    s.changed.assign(22, {10, std::nullopt});
    // This has to follow assign, which replaces the whole list. A key held as text is quoted,
    // '07', while the number 10 stands bare; the first 20 of the 22 are named, leaving 2.
    s.changed[0] = {{7, u"07", false}, std::nullopt};
    EXPECT_EQ(s.exitStatus(), 1);
    EXPECT_EQ(summaryLine(s), "27 rows written in 1.0 s (27 rows/s); 1 key with no row any more; "
                              "22 rows changed during the run");
    EXPECT_EQ(changedLine(s, "errors.jsonl"),
              "The rows with these keys changed during the run (another session changed the "
              "source, or gave the key to another row, since they were read), so nothing was "
              "written for them: '07', 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, "
              "10, 10, 10, 10 and 2 more (every one is in errors.jsonl)");
    const std::string json = summaryJson(s);
    EXPECT_NE(json.find("\"rowsUnmatched\":1,\"rowsChanged\":22,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"unmatchedKeys\":[11],\"changedKeys\":[\"07\",10,"), std::string::npos)
        << json;
    // The flag true goes with the wording for a changed row. The key is a JSON string in its own
    // field but stands in single quotes inside the message.
    EXPECT_EQ(unwrittenKeyJson(s.changed[0], true),
              "{\"key\":\"07\",\"range\":null,\"sqlState\":null,\"message\":[\"The row with "
              "key '07' changed during the run: nothing was written for it\"]}");
    // With both lists empty the same summary ends with 0, even though 27 of the 30 converted rows
    // were written. changedLine then returns no value, so a caller has no empty line to print.
    s.changed.clear();
    s.unmatched.clear();
    EXPECT_EQ(s.exitStatus(), 0);
    EXPECT_EQ(changedLine(s), std::nullopt);
}
