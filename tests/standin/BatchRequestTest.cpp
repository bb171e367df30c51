#include "OdbcClient.h"
#include "standin/TestServer.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using standin::TestServer;
using namespace testsupport::odbc;

// One prepared UPDATE executed for a column-wise parameter array: FreeTDS sends sp_prepare once and
// then the whole array as one message of sp_execute calls, each answered with its own DONEPROC.
class ArrayUpdate {
  public:
    static constexpr SQLLEN kWidth = 64;

    ArrayUpdate(const Connection& c, std::size_t rows)
        : s_(c), content_(rows * kWidth), lengths_(rows), keys_(rows), status_(rows) {
        s_.check(SQLSetStmtAttr(s_.handle(), SQL_ATTR_PARAMSET_SIZE,
                                reinterpret_cast<SQLPOINTER>(rows), 0));
        s_.check(SQLSetStmtAttr(s_.handle(), SQL_ATTR_PARAM_STATUS_PTR, status_.data(), 0));
        s_.check(SQLSetStmtAttr(s_.handle(), SQL_ATTR_PARAMS_PROCESSED_PTR, &processed_, 0));
        s_.check(
            SQLPrepare(s_.handle(), sqlText("UPDATE [t] SET [target] = ? WHERE [k] = ?"), SQL_NTS));
        s_.check(SQLBindParameter(s_.handle(), 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                                  kWidth, 0, content_.data(), kWidth, lengths_.data()));
        s_.check(SQLBindParameter(s_.handle(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                  keys_.data(), 0, nullptr));
    }
    void set(std::size_t row, SQLINTEGER key, const std::string& value) {
        keys_[row] = key;
        std::memcpy(content_.data() + row * kWidth, value.data(), value.size());
        lengths_[row] = static_cast<SQLLEN>(value.size());
    }
    SQLRETURN run() {
        SQLRETURN ret = SQLExecute(s_.handle());
        while (SQL_SUCCEEDED(SQLMoreResults(s_.handle()))) {
        }
        return ret;
    }
    SQLUSMALLINT status(std::size_t row) const { return status_[row]; }
    SQLULEN processed() const { return processed_; }

  private:
    Statement s_;
    std::vector<char> content_;
    std::vector<SQLLEN> lengths_;
    std::vector<SQLINTEGER> keys_;
    std::vector<SQLUSMALLINT> status_;
    SQLULEN processed_ = 0;
};

// Table t of keys 1 to `rows`, each with a NULL target of the given type.
void nullTargets(Connection& c, int rows, const std::string& targetType) {
    c.exec("CREATE TABLE t (k int PRIMARY KEY, target " + targetType + " NULL)");
    for (int k = 1; k <= rows; ++k)
        c.exec("INSERT INTO t VALUES (" + std::to_string(k) + ", NULL)");
}

TEST(BatchRequest, OneMessageCarriesEveryExecutionOfTheArray) {
    TestServer db;
    Connection c(db.connectionString());
    nullTargets(c, 10, "varbinary(max)");
    ArrayUpdate u(c, 10);
    for (int k = 1; k <= 10; ++k)
        u.set(static_cast<std::size_t>(k - 1), k, "v" + std::to_string(k));

    const auto before = db.server().requestMessages();
    const auto calls = db.server().requests().size();
    EXPECT_EQ(u.run(), SQL_SUCCESS);
    EXPECT_EQ(u.processed(), 10u);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(u.status(i), SQL_PARAM_SUCCESS) << i;
    // sp_prepare in one message, the ten sp_execute calls in one more.
    EXPECT_EQ(db.server().requestMessages() - before, 2u);
    const auto requests = db.server().requests();
    ASSERT_EQ(requests.size() - calls, 11u);
    EXPECT_EQ(requests[calls].procedure, "sp_prepare");
    for (std::size_t i = calls + 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].procedure, "sp_execute");

    auto rows = c.query("SELECT k, target FROM t");
    ASSERT_EQ(rows.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_EQ(rows[i][1], "v" + std::to_string(i + 1));
}

// A value the target refuses fails its own call only: the others are written and the status array
// says which one failed.
TEST(BatchRequest, AFailingCallInTheMiddleIsReportedInItsStatusEntry) {
    TestServer db;
    Connection c(db.connectionString());
    nullTargets(c, 5, "varbinary(4)");
    ArrayUpdate u(c, 5);
    for (int k = 1; k <= 5; ++k)
        u.set(static_cast<std::size_t>(k - 1), k, k == 3 ? "too long" : "ok" + std::to_string(k));

    EXPECT_EQ(u.run(), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(u.processed(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(u.status(i), i == 2 ? SQL_PARAM_ERROR : SQL_PARAM_SUCCESS) << i;
    auto rows = c.query("SELECT k, target FROM t");
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        if (i == 2)
            EXPECT_EQ(rows[i][1], std::nullopt);
        else
            EXPECT_EQ(rows[i][1], "ok" + std::to_string(i + 1));
    }
}

std::vector<std::optional<std::string>> oneRow(Connection& c, const char* text) {
    auto rows = c.query(text);
    EXPECT_EQ(rows.size(), 1u) << text;
    return rows.empty() ? std::vector<std::optional<std::string>>{} : rows[0];
}

std::string bigint(long long v) {
    return std::string(reinterpret_cast<const char*>(&v), 8);
}
std::string int32(int v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

// What a run asks before it starts: the number of rows and the key's bounds, whole or in a range.
TEST(BatchRequest, CountsBoundsAndKeyRanges) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec("CREATE TABLE t (k int PRIMARY KEY, v int NULL)");
    c.exec("INSERT INTO t VALUES (-5, 1), (3, NULL), (7, 2), (12, 3), (40, 4)");

    auto all = oneRow(c, "SELECT COUNT_BIG(*), MIN([k]), MAX([k]) FROM [t]");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], bigint(5));
    EXPECT_EQ(all[1], int32(-5));
    EXPECT_EQ(all[2], int32(40));

    // Half-open ranges, as a run splits the key; the ends hold or not as written.
    const struct {
        const char* where;
        long long count;
    } cases[] = {
        {"[k] >= 3 AND [k] < 12", 2},
        {"[k] > 3 AND [k] <= 12", 2},
        {"[k] >= -5 AND [k] < 41", 5},
        {"[k] < -5", 0},
        {"[k] <> 7", 4},
        {"[k] >= 7 AND [v] = 3", 1},
    };
    for (const auto& tc : cases) {
        const std::string text = std::string("SELECT COUNT_BIG(*) FROM [t] WHERE ") + tc.where;
        EXPECT_EQ(oneRow(c, text.c_str())[0], bigint(tc.count)) << tc.where;
    }
    // MIN, MAX and COUNT_BIG of a column skip NULLs; MIN and MAX over no row are NULL.
    auto v = oneRow(c, "SELECT MIN([v]), MAX([v]), COUNT_BIG([v]) FROM [t]");
    EXPECT_EQ(v[0], int32(1));
    EXPECT_EQ(v[1], int32(4));
    EXPECT_EQ(v[2], bigint(4));
    auto none = oneRow(c, "SELECT MIN([k]), MAX([k]), COUNT_BIG(*) FROM [t] WHERE [k] > 100");
    EXPECT_EQ(none[0], std::nullopt);
    EXPECT_EQ(none[1], std::nullopt);
    EXPECT_EQ(none[2], bigint(0));

    // The same range through a read-only server cursor, and for an UPDATE.
    Statement s(c);
    s.useReadOnlyCursor();
    s.check(SQLExecDirect(s.handle(), sqlText("SELECT [k] FROM [t] WHERE [k] >= 3 AND [k] < 40"),
                          SQL_NTS));
    std::vector<int> keys;
    while (SQL_SUCCEEDED(SQLFetch(s.handle())))
        keys.push_back(std::stoi(s.data(1, SQL_C_CHAR).value()));
    EXPECT_EQ(keys, (std::vector<int>{3, 7, 12}));
    SQLCloseCursor(s.handle());
    c.exec("UPDATE [t] SET [v] = 9 WHERE [k] >= 7 AND [k] < 13");
    EXPECT_EQ(oneRow(c, "SELECT COUNT_BIG(*) FROM [t] WHERE [v] = 9")[0], bigint(2));
}

} // namespace
