#include "OdbcClient.h"
#include "standin/TestServer.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

// One FreeTDS client on loopback executing the run's prepared single-row UPDATE, as fast as the
// round trips allow.
void preparedSingleRowUpdates(benchmark::State& state) {
    standin::TestServer db;
    testsupport::odbc::Connection c(db.connectionString());
    const int rows = 1000;
    c.exec("CREATE TABLE t (k int PRIMARY KEY, source nvarchar(max), target varbinary(max) NULL)");
    std::string insert = "INSERT INTO t (k, source) VALUES ";
    for (int k = 0; k < rows; ++k)
        insert += (k ? ", (" : "(") + std::to_string(k) + ", N'some text')";
    c.exec(insert);

    testsupport::odbc::Statement s(c);
    s.check(SQLPrepare(s.handle(),
                       testsupport::odbc::sqlText("UPDATE [t] SET [target] = ? WHERE [k] = ?"),
                       SQL_NTS));
    std::string content(static_cast<std::size_t>(state.range(0)), 'q');
    SQLLEN contentLength = static_cast<SQLLEN>(content.size());
    SQLINTEGER key = 0;
    s.check(SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                             0x7fffffff, 0, content.data(), contentLength, &contentLength));
    s.check(SQLBindParameter(s.handle(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key,
                             0, nullptr));
    for (auto _ : state) {
        s.check(SQLExecute(s.handle()));
        key = (key + 1) % rows;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(preparedSingleRowUpdates)->Arg(64)->Arg(4096)->UseRealTime()->MinTime(2.0);

} // namespace
