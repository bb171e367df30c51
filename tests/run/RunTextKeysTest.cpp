// Keys held as text that are one number to an integer comparison: '7', '07' and ' 7' are three
// rows, and each gets its own bytes, on every way a run reads and writes.
#include "RunOverStandIn.h"
#include "StandInSql.h"
#include "run/BatchedRun.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace testsupport;
namespace run = quillmark::run;

namespace {

// Each row's source is its own letter, `units` times: short ones come in a block fetch's buffers,
// long ones (past what a block and a batch hold) are read again whole and written on their own.
struct Row {
    std::u16string key;
    char letter;
    std::size_t units;
};
const std::vector<Row> kRows = {
    {u"7", 'a', 5},     {u"07", 'b', 6},    {u" 7", 'c', 7}, {u"007", 'd', 8},   {u"8", 'e', 9000},
    {u"08", 'f', 9100}, {u" 8", 'g', 9200}, {u"9", 'h', 4},  {u"+9", 'i', 4096}, {u"09", 'j', 3},
};

class RunTextKeys : public testing::TestWithParam<std::string> {
  protected:
    StandIn server;
    Sql sql{server.port()};

    void SetUp() override {
        sql.exec("CREATE TABLE t (id " + GetParam() +
                 " NOT NULL, src varbinary(max) NULL, dst varbinary(max) NULL)");
        for (const auto& r : kRows) {
            Bytes source;
            for (std::size_t i = 0; i < r.units; ++i)
                source.insert(source.end(), {static_cast<std::uint8_t>(r.letter), 0});
            sql.execWith("INSERT INTO t (id, src) VALUES (?, ?)", {r.key, source});
        }
    }

    // Every row holds its own letter, as many times as its source has units.
    void expectEachRowItsOwnBytes(const std::string& way) {
        const auto targets = sql.column("SELECT dst FROM t");
        ASSERT_EQ(targets.size(), kRows.size()) << way;
        for (std::size_t i = 0; i < kRows.size(); ++i) {
            ASSERT_TRUE(targets[i].has_value()) << way << " row " << i;
            EXPECT_EQ(*targets[i],
                      Bytes(kRows[i].units, static_cast<std::uint8_t>(kRows[i].letter)))
                << way << ": the row keyed '"
                << std::string(kRows[i].key.begin(), kRows[i].key.end()) << "' holds "
                << targets[i]->size() << " bytes starting with "
                << (targets[i]->empty() ? '-' : static_cast<char>(targets[i]->front()));
        }
    }
    void clearTargets() { sql.exec("UPDATE t SET dst = NULL"); }
};

TEST_P(RunTextKeys, EachRowGetsItsOwnBytesThroughTheWindowsLoop) {
    for (const bool cursors : {true, false}) {
        clearTargets();
        server.server().setRefuseCursors(!cursors);
        Runner runner;
        Login l{server.serverName()};
        EXPECT_EQ(runner.run(l), static_cast<int>(kRows.size()));
        expectEachRowItsOwnBytes(cursors ? "block fetch" : "without cursors");
    }
    server.server().setRefuseCursors(false);
}

TEST_P(RunTextKeys, EachRowGetsItsOwnBytesInBatches) {
    for (const std::size_t batch : {std::size_t{1}, std::size_t{4}, std::size_t{100}})
        for (const bool cursors : {true, false})
            for (const bool setBased : {true, false}) {
                clearTargets();
                server.server().setRefuseCursors(!cursors);
                quillmark::data::Connection connection;
                setLogin(connection, server.serverName(), kDatabase, kLogin, kPassword);
                connection.connect();
                run::BatchedRunOptions options;
                options.batch = batch;
                options.setBased = setBased;
                Counting progress;
                run::BatchedRunReport report;
                run::convertInBatches(connection, {u"t", u"id", u"src", u"dst"},
                                      quillmark::convert::systemAnsiCodePage(), options, progress,
                                      report);
                const std::string way = "batch " + std::to_string(batch) +
                                        (cursors ? "" : " without cursors") +
                                        (setBased ? ", set-based" : ", a statement a row");
                EXPECT_EQ(report.written, kRows.size()) << way;
                EXPECT_TRUE(report.failures.empty()) << way;
                expectEachRowItsOwnBytes(way);
            }
    server.server().setRefuseCursors(false);
}

INSTANTIATE_TEST_SUITE_P(KeyTypes, RunTextKeys,
                         testing::Values("nvarchar(20)", "varchar(20)", "nchar(6)"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('('));
                         });

} // namespace

// An UPDATE that fails for every row of a batch in the same words about the statement (an unknown
// target column) is one failure of the writing step, not one per row.
TEST(RunInBatches, AStatementThatFailsForEveryRowIsOneFailure) {
    StandIn server;
    Sql sql{server.port()};
    sql.exec(
        "CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    for (int id = 1; id <= 30; ++id)
        sql.execWith("INSERT INTO t (id, src) VALUES (?, ?)", {id, std::u16string(u"x")});
    quillmark::data::Connection connection;
    setLogin(connection, server.serverName(), kDatabase, kLogin, kPassword);
    connection.connect();
    run::BatchedRunOptions options;
    options.batch = 10;
    Counting progress;
    run::BatchedRunReport report;
    try {
        run::convertInBatches(connection, {u"t", u"id", u"src", u"nosuch"},
                              quillmark::convert::systemAnsiCodePage(), options, progress, report);
        ADD_FAILURE() << "the run went through";
    } catch (const quillmark::data::DataError& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid column name 'nosuch'.");
        EXPECT_EQ(e.sqlState(), "42S22");
    }
    EXPECT_TRUE(report.failures.empty());
    EXPECT_EQ(report.step, run::BatchedRunReport::Step::Writing);
    EXPECT_EQ(report.written, 0u);
}
