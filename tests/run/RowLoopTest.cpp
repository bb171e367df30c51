// The one row loop, as a run in batches goes through it: what each kind of row counts as, where a
// result too long for the target ends the run, and that the rows read before a failure are
// written.
#include "RunOverStandIn.h"
#include "StandInSql.h"
#include "run/BatchedRun.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace testsupport;
namespace run = quillmark::run;

namespace {

class RowLoop : public testing::Test {
  protected:
    StandIn server;
    Sql sql{server.port()};

    // Table t with these keys (SQL literals) and sources (NULL where none).
    void makeTable(const std::string& keyType,
                   const std::vector<std::pair<std::string, std::optional<std::u16string>>>& rows) {
        sql.exec("CREATE TABLE t (id " + keyType +
                 " NOT NULL, src nvarchar(max) NULL, dst varbinary(max) NULL)");
        for (const auto& [key, source] : rows) {
            if (source)
                sql.execWith("INSERT INTO t (id, src) VALUES (" + key + ", ?)", {*source});
            else
                sql.exec("INSERT INTO t (id, src) VALUES (" + key + ", NULL)");
        }
    }
    // A run over t; what it threw, "" when it ran through.
    std::string runOver(const run::BatchedRunOptions& options, run::BatchedRunReport& report) {
        sql.exec("UPDATE t SET dst = NULL");
        quillmark::data::Connection connection;
        setLogin(connection, server.serverName(), kDatabase, kLogin, kPassword);
        connection.connect();
        Counting progress;
        try {
            run::convertInBatches(connection, {u"t", u"id", u"src", u"dst"},
                                  quillmark::convert::systemAnsiCodePage(), options, progress,
                                  report);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    std::vector<std::optional<Bytes>> targets() { return sql.column("SELECT dst FROM t"); }
    static std::string way(const run::BatchedRunOptions& o) {
        return (o.dryRun ? "a dry run, batch " : "batch ") + std::to_string(o.batch);
    }
};

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

} // namespace

// Rows read, rows without a source, rows converted and their units, rows written: each counted
// as what it is, in batches of one row and of several (the last one partly filled), and in a dry
// run.
TEST_F(RowLoop, EachKindOfRowCountsAsWhatItIs) {
    makeTable("int PRIMARY KEY", {{"1", u"abc"},
                                  {"2", std::nullopt},
                                  {"3", u"de"},
                                  {"4", std::nullopt},
                                  {"5", u"fgh"},
                                  {"6", u"ijkl"}});
    for (const bool dryRun : {false, true})
        for (const std::size_t batch : {std::size_t{1}, std::size_t{3}, std::size_t{10}}) {
            run::BatchedRunOptions options;
            options.batch = batch;
            options.dryRun = dryRun;
            run::BatchedRunReport report;
            EXPECT_EQ(runOver(options, report), "") << way(options);
            EXPECT_EQ(report.read, 6u) << way(options);
            EXPECT_EQ(report.nullSources, 2u) << way(options);
            EXPECT_EQ(report.converted, 4u) << way(options);
            EXPECT_EQ(report.units, 12u) << way(options);
            EXPECT_EQ(report.written, dryRun ? 0u : 4u) << way(options);
            EXPECT_EQ(report.fates.exact, dryRun ? 12u : 0u) << way(options);
            const std::vector<std::optional<Bytes>> expected =
                dryRun
                    ? std::vector<std::optional<Bytes>>(6)
                    : std::vector<std::optional<Bytes>>{text("abc"),  std::nullopt, text("de"),
                                                        std::nullopt, text("fgh"),  text("ijkl")};
            EXPECT_EQ(targets(), expected) << way(options);
        }
}

// A result exactly as long as the target holds is written; the first one longer is refused by
// its key before it is sent, the rows before it are written and none after it. A dry run counts
// it and goes on.
TEST_F(RowLoop, AResultLongerThanTheTargetEndsTheRunAfterTheRowsBeforeIt) {
    makeTable("int PRIMARY KEY",
              {{"1", u"aaaa"}, {"2", u"bbbbb"}, {"3", u"cccccc"}, {"4", u"dd"}, {"5", u"eeeeeee"}});
    for (const bool dryRun : {false, true})
        for (const std::size_t batch : {std::size_t{1}, std::size_t{4}}) {
            run::BatchedRunOptions options;
            options.batch = batch;
            options.dryRun = dryRun;
            options.target = {5, "dst (varbinary(5))"};
            run::BatchedRunReport report;
            EXPECT_EQ(runOver(options, report), "") << way(options);
            EXPECT_EQ(report.tooLong, dryRun ? 2u : 1u) << way(options);
            ASSERT_EQ(report.failures.size(), dryRun ? 2u : 1u) << way(options);
            EXPECT_EQ(report.failures[0].key, 3) << way(options);
            EXPECT_EQ(report.failures[0].message,
                      "Its result is 6 bytes, longer than the 5 the target column dst "
                      "(varbinary(5)) holds; the row was not sent")
                << way(options);
            EXPECT_EQ(report.written, dryRun ? 0u : 2u) << way(options);
            EXPECT_EQ(report.read, dryRun ? 5u : 3u) << way(options);
            const std::vector<std::optional<Bytes>> expected =
                dryRun ? std::vector<std::optional<Bytes>>(5)
                       : std::vector<std::optional<Bytes>>{
                             text("aaaa"), text("bbbbb"), std::nullopt, std::nullopt, std::nullopt};
            EXPECT_EQ(targets(), expected) << way(options);
        }
}

// A failure while reading (a key that is no integer) ends the run; the rows read before it are
// written first, in every batch size.
TEST_F(RowLoop, TheRowsReadBeforeAFailureAreWritten) {
    makeTable("nvarchar(10)",
              {{"N'1'", u"a"}, {"N'2'", u"b"}, {"N'3'", u"c"}, {"N'x'", u"d"}, {"N'5'", u"e"}});
    for (const std::size_t batch : {std::size_t{1}, std::size_t{2}, std::size_t{10}}) {
        run::BatchedRunOptions options;
        options.batch = batch;
        run::BatchedRunReport report;
        EXPECT_EQ(runOver(options, report), "'x' is not a valid integer value") << way(options);
        EXPECT_EQ(report.written, 3u) << way(options);
        EXPECT_EQ(targets(), (std::vector<std::optional<Bytes>>{text("a"), text("b"), text("c"),
                                                                std::nullopt, std::nullopt}))
            << way(options);
    }
}
