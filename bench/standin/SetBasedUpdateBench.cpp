#include "OdbcClient.h"
#include "standin/TestServer.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

using namespace testsupport::odbc;

constexpr int kRows = 20000;
constexpr std::size_t kValueBytes = 100; // 100 code units narrowed

// A server with the table T (int key, varbinary(max) target), costs off or like a real engine's.
struct Bench {
    explicit Bench(bool costs) {
        if (costs)
            db.server().setCosts(standin::engineLikeCosts());
        Connection c(db.connectionString());
        c.exec("CREATE TABLE T (id int PRIMARY KEY, target varbinary(max) NULL)");
        for (int first = 0; first < kRows; first += 1000) {
            std::string insert = "INSERT INTO T (id) VALUES ";
            for (int k = first; k < first + 1000; ++k)
                insert += (k > first ? ",(" : "(") + std::to_string(k) + ")";
            c.exec(insert);
        }
    }
    // Whether every row up to `written` (all, once they wrapped) holds the bytes.
    bool check(std::int64_t written) {
        Connection c(db.connectionString());
        const auto count = c.query("SELECT COUNT(*) FROM T WHERE target = " + hex()).at(0).at(0);
        std::int32_t n = 0;
        std::copy(count->begin(), count->end(), reinterpret_cast<char*>(&n));
        return n == std::min<std::int64_t>(written, kRows);
    }
    std::string hex() const { return "0x" + std::string(2 * kValueBytes, '7'); }
    standin::TestServer db;
    const std::string value = std::string(kValueBytes, 'w'); // 0x77
};

void finish(benchmark::State& state, Bench& bench, std::int64_t rows) {
    state.SetItemsProcessed(rows);
    if (!bench.check(rows))
        state.SkipWithError("a row does not hold the bytes written");
}

// One UPDATE ... FROM (VALUES (?,?),...) a batch of B rows, one transaction a batch
// (manual-commit mode, XACT_ABORT ON).
void setBasedBatches(benchmark::State& state) {
    const auto batch = static_cast<std::size_t>(state.range(0));
    Bench bench(state.range(1) != 0);
    Connection c(bench.db.connectionString());
    c.exec("SET XACT_ABORT ON");
    check(SQLSetConnectAttr(c.handle(), SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
          SQL_HANDLE_DBC, c.handle());
    std::string sql = "UPDATE t SET t.[target] = v.[c] FROM [T] AS t JOIN (VALUES ";
    for (std::size_t r = 0; r < batch; ++r)
        sql += r ? ",(?,?)" : "(?,?)";
    sql += ") AS v([k],[c]) ON t.[id] = v.[k]";
    Statement s(c);
    s.check(SQLPrepare(s.handle(), sqlText(sql), SQL_NTS));
    std::vector<SQLINTEGER> keys(batch);
    SQLLEN length = static_cast<SQLLEN>(kValueBytes);
    for (std::size_t r = 0; r < batch; ++r) {
        const auto n = static_cast<SQLUSMALLINT>(2 * r + 1);
        s.check(SQLBindParameter(s.handle(), n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                 &keys[r], 0, nullptr));
        s.check(SQLBindParameter(s.handle(), n + 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY,
                                 kValueBytes, 0, const_cast<char*>(bench.value.data()), length,
                                 &length));
    }
    std::int64_t rows = 0;
    for (auto _ : state) {
        for (auto& k : keys)
            k = static_cast<SQLINTEGER>(rows++ % kRows);
        s.check(SQLExecute(s.handle()));
        while (SQL_SUCCEEDED(SQLMoreResults(s.handle()))) {
        }
        check(SQLEndTran(SQL_HANDLE_DBC, c.handle(), SQL_COMMIT), SQL_HANDLE_DBC, c.handle());
    }
    finish(state, bench, rows);
}
BENCHMARK(setBasedBatches)
    ->ArgNames({"batch", "costs"})
    ->ArgsProduct({{25, 50, 100, 200, 500, 1000}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The UPDATE of one row a statement, each committing on its own: with B > 1 as one parameter
// array (FreeTDS sends one message of B sp_execute calls), as the command writes today.
void rowStatements(benchmark::State& state) {
    const auto batch = static_cast<std::size_t>(state.range(0));
    Bench bench(state.range(1) != 0);
    Connection c(bench.db.connectionString());
    Statement s(c);
    s.check(
        SQLSetStmtAttr(s.handle(), SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(batch), 0));
    s.check(SQLPrepare(s.handle(), sqlText("UPDATE [T] SET [target] = ? WHERE [id] = ?"), SQL_NTS));
    std::string values;
    for (std::size_t r = 0; r < batch; ++r)
        values += bench.value;
    std::vector<SQLLEN> lengths(batch, static_cast<SQLLEN>(kValueBytes));
    std::vector<SQLINTEGER> keys(batch);
    s.check(SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY,
                             kValueBytes, 0, values.data(), static_cast<SQLLEN>(kValueBytes),
                             lengths.data()));
    s.check(SQLBindParameter(s.handle(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                             keys.data(), 0, nullptr));
    std::int64_t rows = 0;
    for (auto _ : state) {
        for (auto& k : keys)
            k = static_cast<SQLINTEGER>(rows++ % kRows);
        s.check(SQLExecute(s.handle()));
        while (SQL_SUCCEEDED(SQLMoreResults(s.handle()))) {
        }
    }
    finish(state, bench, rows);
}
BENCHMARK(rowStatements)
    ->ArgNames({"batch", "costs"})
    ->ArgsProduct({{1, 100, 1000}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The ceiling: the server's own set-based UPDATE of every row from another table holding the
// same bytes, one statement.
void serversOwnJoin(benchmark::State& state) {
    Bench bench(state.range(0) != 0);
    Connection c(bench.db.connectionString());
    c.exec("CREATE TABLE S (k int PRIMARY KEY, c varbinary(max))");
    for (int first = 0; first < kRows; first += 1000) {
        std::string insert = "INSERT INTO S VALUES ";
        for (int k = first; k < first + 1000; ++k)
            insert += (k > first ? ",(" : "(") + std::to_string(k) + ", " + bench.hex() + ")";
        c.exec(insert);
    }
    std::int64_t rows = 0;
    for (auto _ : state) {
        c.exec("UPDATE t SET t.target = s.c FROM T AS t JOIN S AS s ON t.id = s.k");
        rows += kRows;
    }
    finish(state, bench, rows);
}
BENCHMARK(serversOwnJoin)
    ->ArgNames({"costs"})
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
