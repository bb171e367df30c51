// Another session changes rows between the command's read and its UPDATE, placed exactly by the
// stand-in's hooks, on both read paths and with one row and 100 rows a round trip (in both forms):
// every row holds its own bytes or none, the count is the table's, and the keys not written are
// named.
#include "ChildProcess.h"
#include "OdbcClient.h"
#include "standin/TestServer.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <regex>
#include <set>

namespace {

using standin::TestServer;

const std::string kProgram = QUILLMARK_RUN;
constexpr int kRows = 300;

// What the other session does, and when: before the run's first UPDATE (every row it changes has
// been read by then), or while the cursor's second block is being read (after the cursor found its
// rows, before it reads them: such a row comes back deleted).
struct Change {
    const char* name;
    enum { BeforeFirstUpdate, InSecondBlock } when;
    std::vector<std::string> sql;
    std::set<int> gone;    // no row with the key any more
    std::set<int> changed; // the key's row no longer holds the source read
    int deleted = 0;       // reported deleted by the cursor
    // Gone before the cursor read the long value again (deleted), or after a plain result set
    // read it whole (gone): either is right.
    bool goneOrDeleted = false;
};

const Change kChanges[] = {
    {"a delete", Change::BeforeFirstUpdate, {"DELETE FROM t WHERE id = 10"}, {10}, {}},
    {"a re-key into a freed key",
     Change::BeforeFirstUpdate,
     {"DELETE FROM t WHERE id = 10", "UPDATE t SET id = 10 WHERE id = 11"},
     {11},
     {10}},
    {"a re-key away",
     Change::BeforeFirstUpdate,
     {"UPDATE t SET id = 100020 WHERE id = 20"},
     {20},
     {}},
    {"a re-key onto a key another row has",
     Change::BeforeFirstUpdate,
     {"UPDATE t SET id = 30 WHERE id = 31"},
     {31},
     {}},
    {"a key two rows share, unchanged", Change::BeforeFirstUpdate, {}, {}, {}},
    {"a delete as the block is read",
     Change::InSecondBlock,
     {"DELETE FROM t WHERE id = 70"},
     {},
     {},
     1},
    // Row 40's source is longer than a block's buffer: the cursor's run reads it again by its key.
    {"a delete of a long value",
     Change::BeforeFirstUpdate,
     {"DELETE FROM t WHERE id = 40"},
     {},
     {},
     0,
     true},
};

// The keys in a JSON list `"name":[...]`.
std::set<int> jsonKeys(const std::string& json, const std::string& name) {
    std::smatch m;
    std::set<int> keys;
    if (!std::regex_search(json, m, std::regex("\"" + name + "\":\\[([-0-9,]*)\\]")))
        return {-1};
    const std::string list = m[1];
    const std::regex number("-?[0-9]+");
    for (auto it = std::sregex_iterator(list.begin(), list.end(), number);
         it != std::sregex_iterator(); ++it)
        keys.insert(std::stoi(it->str()));
    return keys;
}

long long jsonNumber(const std::string& json, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + name + "\":(-?[0-9]+)")))
        return -1;
    return std::stoll(m[1]);
}

// The text of row `id`'s source: unique, beginning with its key, as the probe had it.
std::string sourceOf(int id, const char* suffix = "") {
    return "row " + std::to_string(id) + suffix + " " +
           std::string(static_cast<std::size_t>(id % 7) * 9, 'x');
}

class ConcurrentChanges : public testing::Test {
  protected:
    TestServer db;
    testsupport::odbc::Connection sql{db.connectionString()};
    testsupport::odbc::Connection other{db.connectionString()};

    void SetUp() override { sql.exec("SET TEXTSIZE 2147483647"); }
    void TearDown() override {
        db.server().setUpdateHook({});
        db.server().setFetchHook({});
    }

    // Rows 1 to kRows, and a second row with the key 30 unless the key is the PRIMARY KEY.
    void makeTable(bool primaryKey = false) {
        sql.exec("DROP TABLE IF EXISTS t");
        sql.exec(std::string("CREATE TABLE t (id int ") + (primaryKey ? "PRIMARY KEY" : "NULL") +
                 ", src nvarchar(max) NULL, dst varbinary(max) NULL)");
        std::string values;
        auto add = [&](int id, const std::string& text) {
            values += (values.empty() ? "" : ", ") + std::string("(") + std::to_string(id) +
                      ", N'" + text + "')";
            if (values.size() > 4000) {
                sql.exec("INSERT INTO t (id, src) VALUES " + values);
                values.clear();
            }
        };
        for (int id = 1; id <= kRows; ++id) {
            add(id, id == 40 ? sourceOf(id) + std::string(20000, 'y') : sourceOf(id));
            if (id == 30 && !primaryKey)
                add(30, sourceOf(30, " twin"));
        }
        sql.exec("INSERT INTO t (id, src) VALUES " + values);
    }

    void place(const Change& change) {
        auto apply = [this, &change] {
            for (const auto& statement : change.sql)
                other.exec(statement);
        };
        if (change.when == Change::BeforeFirstUpdate) {
            db.server().setUpdateHook([apply](int update) {
                if (update == 0)
                    apply();
            });
        } else {
            // The server numbers its fetches from its start: the first one after this is the
            // column check's (no rows), then come the run's blocks.
            db.server().setFetchHook([apply, first = std::make_shared<std::atomic<int>>(-1)](
                                         standin::Server::FetchPoint point, int fetch) {
                int none = -1;
                first->compare_exchange_strong(none, fetch);
                if (point == standin::Server::FetchPoint::Located && fetch == *first + 2)
                    apply();
            });
        }
    }

    clitest::Finished run(const std::vector<std::string>& more) {
        std::vector<std::string> a = {"--server",    db.serverName(),
                                      "--database",  TestServer::kDatabase,
                                      "--login",     TestServer::kLogin,
                                      "--table",     "t",
                                      "--key",       "id",
                                      "--source",    "src",
                                      "--code-page", "1252",
                                      "--no-count",  "--json"};
        if (std::find(more.begin(), more.end(), "--target") == more.end())
            a.insert(a.end(), {"--target", "dst"});
        a.insert(a.end(), more.begin(), more.end());
        return clitest::run(kProgram, a,
                            {std::string("QUILLMARK_PASSWORD=") + TestServer::kPassword});
    }

    // Every row holds the bytes of its own source or none; returns the rows written, or -1 after
    // naming a row that holds another's.
    int rowsWithTheirOwnBytes(const std::string& label) {
        int written = 0;
        for (auto& row : sql.query("SELECT id, src, dst FROM t")) {
            if (!row[2])
                continue;
            std::string narrowed;
            for (std::size_t i = 0; i < row[1]->size(); i += 2)
                narrowed += (*row[1])[i];
            if (*row[2] != narrowed) {
                ADD_FAILURE() << label << ": the row with key "
                              << *reinterpret_cast<const int*>(row[0]->data()) << " and source \""
                              << narrowed << "\" holds \"" << *row[2] << "\"";
                return -1;
            }
            ++written;
        }
        return written;
    }
};

TEST_F(ConcurrentChanges, EveryRowHoldsItsOwnBytesOrNoneAndTheCountsAreTheTables) {
    for (const bool cursor : {true, false}) {
        db.server().setRefuseCursors(!cursor);
        // One row a round trip, 100 set-based, 100 as one request of single-row UPDATEs.
        for (const auto& [batch, write] :
             {std::pair{"1", "set"}, {"100", "set"}, {"100", "rows"}}) {
            for (const Change& change : kChanges) {
                if (change.when == Change::InSecondBlock && !cursor)
                    continue; // a plain result set has no blocks
                const std::string label = std::string(change.name) + ", " +
                                          (cursor ? "server cursor" : "two sessions") +
                                          ", --batch " + batch + " --write " + write;
                makeTable();
                place(change);
                const auto f = run({"--batch", batch, "--write", write});
                db.server().setUpdateHook({});
                db.server().setFetchHook({});
                const bool refused = !change.gone.empty() || !change.changed.empty() ||
                                     change.deleted > 0 || change.goneOrDeleted;
                EXPECT_EQ(f.status, refused ? 1 : 0) << label << "\n" << f.err;
                EXPECT_EQ(jsonNumber(f.out, "rowsWritten"), rowsWithTheirOwnBytes(label))
                    << label << "\n"
                    << f.out;
                EXPECT_EQ(jsonKeys(f.out, "changedKeys"), change.changed) << label << "\n" << f.out;
                if (change.goneOrDeleted) {
                    EXPECT_EQ(jsonKeys(f.out, "unmatchedKeys").size() +
                                  static_cast<std::size_t>(jsonNumber(f.out, "rowsDeleted")),
                              1u)
                        << label << "\n"
                        << f.out;
                } else {
                    EXPECT_EQ(jsonKeys(f.out, "unmatchedKeys"), change.gone) << label << "\n"
                                                                             << f.out;
                    EXPECT_EQ(jsonNumber(f.out, "rowsDeleted"), change.deleted) << label;
                }
                EXPECT_EQ(jsonNumber(f.out, "rowsNullSource"), 0) << label;
            }
        }
    }
}

// A NOT NULL key of a row deleted under the cursor comes back NULL with the rest: the row is
// deleted, not a row without a source.
TEST_F(ConcurrentChanges, ARowDeletedUnderTheCursorWithAPrimaryKeyIsCountedDeleted) {
    for (const char* batch : {"1", "100"}) {
        makeTable(true);
        place(kChanges[5]);
        const auto f = run({"--batch", batch});
        db.server().setFetchHook({});
        EXPECT_EQ(f.status, 1) << "--batch " << batch << "\n" << f.err;
        EXPECT_EQ(jsonNumber(f.out, "rowsDeleted"), 1) << "--batch " << batch << "\n" << f.out;
        EXPECT_EQ(jsonNumber(f.out, "rowsNullSource"), 0) << "--batch " << batch;
        EXPECT_EQ(jsonNumber(f.out, "rowsWritten"), kRows - 1) << "--batch " << batch;
        EXPECT_EQ(rowsWithTheirOwnBytes(batch), kRows - 1);
    }
}

// Without the guard a re-key into a freed key gives that row the bytes of the row deleted, as the
// README warns: what the guard is for.
TEST_F(ConcurrentChanges, WithoutTheGuardARekeyedRowGetsTheDeletedRowsBytes) {
    makeTable();
    place(kChanges[1]);
    const auto f = run({"--batch", "1", "--no-guard"});
    EXPECT_EQ(f.status, 1) << f.err;
    const auto rows = sql.query("SELECT dst FROM t WHERE id = 10");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], sourceOf(10));
    EXPECT_NE(f.out.find("\"guard\":false"), std::string::npos) << f.out;
}

// The keys not written are named on standard error, and every one in the errors file.
TEST_F(ConcurrentChanges, TheKeysNotWrittenAreNamedAndListedInTheErrorsFile) {
    makeTable();
    place(kChanges[1]);
    const std::string errors = testing::TempDir() + "concurrent-errors.jsonl";
    const auto f = run({"--batch", "100", "--errors", errors});
    EXPECT_EQ(f.status, 1);
    EXPECT_NE(f.err.find("No row with this key any more (deleted or given another key since it "
                         "was read), so nothing was written for it: 11"),
              std::string::npos)
        << f.err;
    EXPECT_NE(f.err.find("The row with this key changed during the run (another session changed "
                         "the source, or gave the key to another row, since it was read), so "
                         "nothing was written for it: 10"),
              std::string::npos)
        << f.err;
    EXPECT_NE(f.err.find("1 key with no row any more; 1 row changed during the run"),
              std::string::npos)
        << f.err;
    std::ifstream in(errors);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "{\"key\":11,\"range\":null,\"sqlState\":null,\"message\":[\"No row with key 11 "
                   "any more: nothing was written for it\"]}\n"
                   "{\"key\":10,\"range\":null,\"sqlState\":null,\"message\":[\"The row with key "
                   "10 changed during the run: nothing was written for it\"]}\n");
}

// Written in place, the rows of a batch sent again to find the one gone no longer hold the source
// read: they go by key alone, and only the key gone is named.
TEST_F(ConcurrentChanges, InPlaceTheRowsGoByKeyAlone) {
    makeTable();
    place(kChanges[0]);
    const auto f = run({"--batch", "100", "--target", "src", "--in-place"});
    EXPECT_EQ(f.status, 1) << f.err;
    EXPECT_NE(f.err.find("With the target the source column, the rows are written by their key "
                         "alone"),
              std::string::npos)
        << f.err;
    EXPECT_EQ(jsonKeys(f.out, "unmatchedKeys"), std::set<int>{10}) << f.out;
    EXPECT_EQ(jsonKeys(f.out, "changedKeys"), std::set<int>{}) << f.out;
    EXPECT_EQ(jsonNumber(f.out, "rowsWritten"), kRows) << f.out; // the twin of 30 beside them
}

// A table of two rows with a source of type `sourceType`, converted by the command.
clitest::Finished runOnTwoRows(TestServer& db, const std::string& sourceType) {
    testsupport::odbc::Connection sql(db.connectionString());
    sql.exec("CREATE TABLE t (id int PRIMARY KEY, src " + sourceType +
             " NULL, dst varbinary(max) NULL)");
    sql.exec("INSERT INTO t (id, src) VALUES (1, N'one'), (2, N'two')");
    return clitest::run(kProgram,
                        {"--server", db.serverName(), "--database", TestServer::kDatabase,
                         "--login", TestServer::kLogin, "--table", "t", "--key", "id", "--source",
                         "src", "--target", "dst", "--code-page", "1252", "--json"},
                        {std::string("QUILLMARK_PASSWORD=") + TestServer::kPassword});
}

// The server hashes no text, ntext or image: a source of those types goes by key alone.
TEST(OldTypes, ASourceTheServerCannotHashIsWrittenByKeyAlone) {
    TestServer db;
    const auto f = runOnTwoRows(db, "ntext");
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.err.find("The source column is of type ntext, which the server cannot hash"),
              std::string::npos)
        << f.err;
    EXPECT_NE(f.out.find("\"rowsWritten\":2,"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("\"guard\":false"), std::string::npos) << f.out;
}

// SQL Server before 2016 hashes at most 8,000 bytes: there the run goes by key alone and says so.
TEST(OlderServer, BeforeSqlServer2016TheRunIsUnguardedAndSaysSo) {
    standin::Config config = TestServer::defaultConfig();
    config.productMajorVersion = 12;
    TestServer db(config);
    const auto f = runOnTwoRows(db, "nvarchar(max)");
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.err.find("The server is older than SQL Server 2016 (version 12), whose HASHBYTES "
                         "takes at most 8,000 bytes: the rows are written by their key alone"),
              std::string::npos)
        << f.err;
    EXPECT_NE(f.out.find("\"rowsWritten\":2,"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("\"guard\":false"), std::string::npos) << f.out;
    for (const auto& r : db.server().requests())
        EXPECT_EQ(r.sql.find("HASHBYTES"), std::string::npos) << r.sql;
}

} // namespace
