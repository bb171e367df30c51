// Each way a run can fail once it is connected, without the window: the message the run ends
// with, the rows written before it and what stays written.
#include "RunOverStandIn.h"

#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>
#include <utility>
#include <vector>

using namespace testsupport;
using testing::Eq;
using testing::HasSubstr;
using testing::Matcher;

namespace {

constexpr const char* kColumns =
    "id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL";

class RunFailure : public testing::Test {
  protected:
    StandIn server;
    Sql sql{server.port()};
    Runner runner;
};

// Names that find nothing, a source that is no large object, a first key that is no integer, a
// target that takes no bytes: the run ends before its first row is written.
TEST_F(RunFailure, BeforeTheFirstRow) {
    struct Case {
        std::string what;
        std::string keyType = "int PRIMARY KEY", sourceType = "nvarchar(max)",
                    targetType = "varbinary(max)";
        std::string row = "1, N'a'"; // the one row's key and source
        std::u16string table = u"", key = u"id", source = u"src", target = u"dst";
        Matcher<std::string> message;
    };
    std::vector<Case> cases = {
        {.what = "no such table", .table = u"nosuch", .message = HasSubstr("nosuch")},
        {.what = "no such key column", .key = u"nokey", .message = HasSubstr("nokey")},
        {.what = "no such source column", .source = u"nosrc", .message = HasSubstr("nosrc")},
        {.what = "no such target column", .target = u"nodst", .message = HasSubstr("nodst")},
        // Shown as typed: nothing reads it as markup.
        {.what = "markup in a name",
         .table = u"<b>bold</b>&amp;<i>it</i>",
         .message = Eq("Invalid object name '<b>bold</b>&amp;<i>it</i>'.")},
        {.what = "uniqueidentifier key",
         .keyType = "uniqueidentifier NULL",
         .row = "'6F9619FF-8B86-D011-B42D-00C04FC964FF', N'a'",
         .message = Eq("'{6F9619FF-8B86-D011-B42D-00C04FC964FF}' is not a valid integer value")},
        {.what = "float target", .targetType = "float", .message = HasSubstr("varbinary")},
    };
    // A text key that is no number fails as such; the server's own conversion never gets to see it.
    for (const std::string type : {"varchar(20)", "nvarchar(20)"})
        cases.push_back({.what = type + " key",
                         .keyType = type + " NULL",
                         .row = "'12x', N'a'",
                         .message = Eq("'12x' is not a valid integer value")});
    // A source that is no large object is an invalid typecast, even where it is NULL.
    for (const std::string type :
         {"nvarchar(50)", "varchar(50)", "varbinary(50)", "int", "uniqueidentifier", "float"})
        cases.push_back({.what = type + " source",
                         .sourceType = type,
                         .row = "1, NULL",
                         .message = Eq("Invalid class typecast")});

    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string table = "t" + std::to_string(++n);
        sql.exec("CREATE TABLE " + table + " (id " + c.keyType + ", src " + c.sourceType +
                 " NULL, dst " + c.targetType + " NULL)");
        sql.exec("INSERT INTO " + table + " (id, src) VALUES (" + c.row + ")");
        Login l{server.serverName()};
        l.table = c.table.empty() ? u16(table) : c.table;
        l.key = c.key;
        l.source = c.source;
        l.target = c.target;
        EXPECT_THAT(runner.failure(l), c.message);
        EXPECT_EQ(runner.progress.written, 0);
        EXPECT_THAT(sql.column("SELECT dst FROM " + table),
                    testing::ElementsAre(std::optional<Bytes>()));
    }
}

TEST_F(RunFailure, NumericTextKeysAreKeys) {
    sql.exec(
        "CREATE TABLE keys (id varchar(20) NULL, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    sql.execWith("INSERT INTO keys (id, src) VALUES (' 12', ?)", {std::u16string(u"a")});
    Login l{server.serverName()};
    l.table = u"keys";
    EXPECT_EQ(runner.failure(l), "");
    EXPECT_EQ(sql.value("SELECT dst FROM keys"), Bytes{'a'});
}

// A failure at a later row ends the run there: the rows before it stay written, no row after it
// is written, and no UPDATE runs with another row's key.
struct AtARow {
    const char* name;
    std::string columns;
    std::vector<std::pair<std::string, std::u16string>> rows; // key as SQL literal, source
    std::function<void(StandIn&, Runner&)> fault;
    Matcher<std::string> message;
    std::vector<std::optional<Bytes>> written; // every row's target afterwards, in order
    friend void PrintTo(const AtARow& c, std::ostream* out) { *out << c.name; }
};

class RunFailsAtARow : public RunFailure, public testing::WithParamInterface<AtARow> {};

TEST_P(RunFailsAtARow, EarlierRowsStayWritten) {
    const AtARow& c = GetParam();
    sql.exec("CREATE TABLE t (" + c.columns + ")");
    for (const auto& [key, text] : c.rows)
        sql.execWith("INSERT INTO t (id, src) VALUES (" + key + ", ?)", {text});
    if (c.fault)
        c.fault(server, runner);
    EXPECT_THAT(runner.failure({server.serverName()}), c.message);
    EXPECT_EQ(runner.progress.written, 2);

    server.server().setDropAfterUpdates(-1);
    server.server().start(); // again, if it was stopped
    Sql after(server.port());
    EXPECT_EQ(after.column("SELECT dst FROM t"), c.written);
}

const std::string kLost = "The connection to the server was lost.\r\n";

std::vector<std::pair<std::string, std::u16string>> keyAt3(const std::string& key) {
    return {{"1", u"a"}, {"2", u"b"}, {key, u"c"}, {"4", u"d"}};
}
const std::vector<std::optional<Bytes>> kTwoOfFour = {Bytes{'a'}, Bytes{'b'}, std::nullopt,
                                                      std::nullopt};
const std::vector<std::pair<std::string, std::u16string>> kFiveRows = {
    {"1", u"w"}, {"2", u"w"}, {"3", u"w"}, {"4", u"w"}, {"5", u"w"}};
const std::vector<std::optional<Bytes>> kTwoOfFive = {Bytes{'w'}, Bytes{'w'}, std::nullopt,
                                                      std::nullopt, std::nullopt};
// The server gone in the middle of a run: the message says so before the driver's own words.
const Matcher<std::string> kLostLink =
    testing::AllOf(testing::StartsWith(kLost), testing::SizeIs(testing::Gt(kLost.size())));
const std::string kBigintKeys = "id bigint NULL, src nvarchar(max) NULL, dst varbinary(max) NULL";

INSTANTIATE_TEST_SUITE_P(
    RunFailure, RunFailsAtARow,
    testing::Values(
        // Keys that no 32-bit integer can carry.
        AtARow{"key_over_the_integer_range",
               kBigintKeys,
               keyAt3("3000000000"),
               {},
               Eq("'3000000000' is not a valid integer value"),
               kTwoOfFour},
        AtARow{"key_under_the_integer_range",
               kBigintKeys,
               keyAt3("-2147483649"),
               {},
               Eq("'-2147483649' is not a valid integer value"),
               kTwoOfFour},
        AtARow{"null_key",
               kBigintKeys,
               keyAt3("NULL"),
               {},
               Eq("A row has a NULL key; no row can be written by a NULL key"),
               kTwoOfFour},
        // Both of the server's messages, one per line.
        AtARow{"update_refused",
               "id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(4) NULL",
               {{"1", u"ab"}, {"2", u"cd"}, {"3", u"toolong"}, {"4", u"ef"}},
               {},
               Eq("String or binary data would be truncated.\r\nThe statement has been "
                  "terminated."),
               {Bytes{'a', 'b'}, Bytes{'c', 'd'}, std::nullopt, std::nullopt}},
        AtARow{"link_dropped_at_an_update", kColumns, kFiveRows,
               [](StandIn& s, Runner&) { s.server().setDropAfterUpdates(2); }, kLostLink,
               kTwoOfFive},
        AtARow{"server_stopped_between_rows", kColumns, kFiveRows,
               [](StandIn& s, Runner& r) {
                   r.progress.afterRow = [&s](int written) {
                       if (written == 2)
                           s.server().stop();
                   };
               },
               kLostLink, kTwoOfFive}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
