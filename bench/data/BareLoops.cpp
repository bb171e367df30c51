#include "BareLoops.h"

#include "BenchTable.h"
#include "OdbcClient.h"
#include "convert/AnsiCodePage.h"
#include "convert/NarrowText.h"
#include "text/ByteBuffer.h"

#include <chrono>
#include <sql.h>
#include <sqlext.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace odbc = testsupport::odbc;

constexpr SQLULEN kRowset = 64;
constexpr SQLLEN kValueBytes = 8192;

void exec(odbc::Statement& statement, const char* text) {
    const SQLRETURN ret = SQLExecDirect(statement.handle(), odbc::sqlText(text), SQL_NTS);
    if (ret != SQL_NO_DATA)
        statement.check(ret);
}

void prepare(odbc::Statement& statement, const char* text) {
    statement.check(SQLPrepare(statement.handle(), odbc::sqlText(text), SQL_NTS));
}

void executeToEnd(odbc::Statement& statement, SQLRETURN ret) {
    for (; ret != SQL_NO_DATA; ret = SQLMoreResults(statement.handle()))
        statement.check(ret);
    statement.check(SQLFreeStmt(statement.handle(), SQL_CLOSE));
}

} // namespace

namespace {

// The run's prepared UPDATE, its bytes handed over at execution.
class SameUpdate {
  public:
    explicit SameUpdate(odbc::Connection& connection) : update_(connection) {
        prepare(update_, "UPDATE [t] SET [dst] = ? WHERE [id] = ?");
        update_.check(SQLBindParameter(update_.handle(), 1, SQL_PARAM_INPUT, SQL_C_BINARY,
                                       SQL_LONGVARBINARY, 0x7FFFFFFF, 0, &output_, 0,
                                       &contentLength_));
        update_.check(SQLBindParameter(update_.handle(), 2, SQL_PARAM_INPUT, SQL_C_SLONG,
                                       SQL_INTEGER, 0, 0, &keyValue_, 0, &keyLength_));
    }

    void write(SQLBIGINT key, const std::uint8_t* value, SQLLEN length) {
        if (length < 0 || length > kValueBytes)
            throw std::runtime_error("the bare loop reads values up to 8 KB only");
        input_.clear();
        input_.write(value, static_cast<std::size_t>(length));
        quillmark::convert::NarrowText(input_, output_, codePage_);
        contentLength_ = output_.size() ? SQL_LEN_DATA_AT_EXEC(0) : SQL_NULL_DATA;
        keyValue_ = static_cast<SQLINTEGER>(key);
        SQLRETURN done = SQLExecute(update_.handle());
        while (done == SQL_NEED_DATA) {
            SQLPOINTER token = nullptr;
            done = SQLParamData(update_.handle(), &token);
            if (done == SQL_NEED_DATA)
                update_.check(SQLPutData(update_.handle(), output_.data(),
                                         static_cast<SQLLEN>(output_.size())));
        }
        executeToEnd(update_, done);
    }

  private:
    odbc::Statement update_;
    const quillmark::convert::CodePage& codePage_ = quillmark::convert::systemAnsiCodePage();
    quillmark::text::ByteBuffer input_, output_;
    SQLLEN contentLength_ = 0, keyLength_ = 0;
    SQLINTEGER keyValue_ = 0;
};

// Where the server has no cursors, the run reads a plain result set on a session of its own and
// writes on another: so does this loop, row by row.
long sameStatementsWithoutCursor(std::uint16_t port) {
    odbc::Connection reading(benchConnectionString(port)), writing(benchConnectionString(port));
    odbc::Statement select(reading);
    exec(select, "SET TEXTSIZE 2147483647");
    select.check(SQLFreeStmt(select.handle(), SQL_CLOSE));
    SameUpdate update(writing);
    exec(select, "SELECT [id], [src] FROM [t]");
    std::vector<std::uint8_t> value(kValueBytes);
    long count = 0;
    while (SQLFetch(select.handle()) == SQL_SUCCESS) {
        SQLBIGINT key = 0;
        SQLLEN length = 0;
        select.check(SQLGetData(select.handle(), 1, SQL_C_SBIGINT, &key, sizeof key, &length));
        select.check(
            SQLGetData(select.handle(), 2, SQL_C_BINARY, value.data(), kValueBytes, &length));
        if (length == SQL_NULL_DATA)
            continue;
        update.write(key, value.data(), length);
        ++count;
    }
    return count;
}

} // namespace

long bareLoopSameStatements(std::uint16_t port, bool serverCursor) {
    if (!serverCursor)
        return sameStatementsWithoutCursor(port);
    odbc::Connection connection(benchConnectionString(port));
    odbc::Statement select(connection);
    exec(select, "SET TEXTSIZE 2147483647"); // as the run's sessions do
    select.check(SQLFreeStmt(select.handle(), SQL_CLOSE));
    select.check(SQLSetStmtAttr(select.handle(), SQL_ATTR_CURSOR_TYPE,
                                reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0));
    select.check(SQLSetStmtAttr(select.handle(), SQL_ATTR_CONCURRENCY,
                                reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0));
    SameUpdate update(connection);
    exec(select, "SELECT [id], [src] FROM [t]");

    // A block of rows per fetch, bound column-wise.
    std::vector<SQLBIGINT> keys(kRowset);
    std::vector<SQLLEN> keyLengths(kRowset), valueLengths(kRowset);
    std::vector<std::uint8_t> values(kRowset * kValueBytes);
    SQLULEN fetched = 0;
    select.check(SQLSetStmtAttr(select.handle(), SQL_ATTR_ROW_ARRAY_SIZE,
                                reinterpret_cast<SQLPOINTER>(kRowset), 0));
    select.check(SQLSetStmtAttr(select.handle(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
    select.check(SQLBindCol(select.handle(), 1, SQL_C_SBIGINT, keys.data(), sizeof(SQLBIGINT),
                            keyLengths.data()));
    select.check(SQLBindCol(select.handle(), 2, SQL_C_BINARY, values.data(), kValueBytes,
                            valueLengths.data()));
    long count = 0;
    for (;;) {
        const SQLRETURN ret = SQLFetchScroll(select.handle(), SQL_FETCH_NEXT, 0);
        if (ret == SQL_NO_DATA || fetched == 0)
            break;
        select.check(ret);
        for (SQLULEN row = 0; row < fetched; ++row) {
            if (valueLengths[row] == SQL_NULL_DATA)
                continue;
            update.write(keys[row], values.data() + row * kValueBytes, valueLengths[row]);
            ++count;
        }
    }
    return count;
}

long bareLoopTwoSessions(std::uint16_t port) {
    odbc::Connection reading(benchConnectionString(port)), writing(benchConnectionString(port));
    odbc::Statement select(reading), update(writing);
    exec(select, "SET TEXTSIZE 2147483647");
    select.check(SQLFreeStmt(select.handle(), SQL_CLOSE));
    prepare(update, "UPDATE [t] SET [dst] = ? WHERE [id] = ?");
    // Bound with the buffer's size: bound with a size of 0 FreeTDS declares varbinary(1) and writes
    // nothing.
    std::vector<std::uint8_t> content(kValueBytes);
    SQLLEN contentLength = 0, keyLength = 0;
    SQLINTEGER keyValue = 0;
    update.check(SQLBindParameter(update.handle(), 1, SQL_PARAM_INPUT, SQL_C_BINARY,
                                  SQL_LONGVARBINARY, kValueBytes, 0, content.data(), kValueBytes,
                                  &contentLength));
    update.check(SQLBindParameter(update.handle(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0,
                                  0, &keyValue, 0, &keyLength));
    exec(select, "SELECT [id], [src] FROM [t]");

    const quillmark::convert::CodePage& codePage = quillmark::convert::systemAnsiCodePage();
    quillmark::text::ByteBuffer input, output;
    long count = 0;
    while (SQLFetch(select.handle()) == SQL_SUCCESS) {
        SQLBIGINT key = 0;
        SQLLEN length = 0;
        select.check(SQLGetData(select.handle(), 1, SQL_C_SBIGINT, &key, sizeof key, &length));
        input.setSize(kValueBytes);
        select.check(
            SQLGetData(select.handle(), 2, SQL_C_BINARY, input.data(), kValueBytes, &length));
        if (length == SQL_NULL_DATA)
            continue;
        if (length < 0 || length > kValueBytes)
            throw std::runtime_error("the bare loop reads values up to 8 KB only");
        input.setSize(static_cast<std::size_t>(length));
        quillmark::convert::NarrowText(input, output, codePage);
        std::copy(output.data(), output.data() + output.size(), content.data());
        contentLength = output.size() ? static_cast<SQLLEN>(output.size()) : SQL_NULL_DATA;
        keyValue = static_cast<SQLINTEGER>(key);
        executeToEnd(update, SQLExecute(update.handle()));
        ++count;
    }
    return count;
}

void clearTargets(std::uint16_t port) {
    odbc::Connection connection(benchConnectionString(port));
    connection.exec("UPDATE t SET dst = NULL");
}

void checkTargets(std::uint16_t port, long rows) {
    odbc::Connection connection(benchConnectionString(port));
    connection.exec("SET TEXTSIZE 2147483647");
    const auto table = connection.query("SELECT src, dst FROM t");
    if (static_cast<long>(table.size()) != rows)
        throw std::runtime_error("the table lost rows");
    const quillmark::convert::CodePage& codePage = quillmark::convert::systemAnsiCodePage();
    quillmark::text::ByteBuffer output;
    for (const auto& row : table) {
        if (!row[0] || !row[1])
            throw std::runtime_error("a row was not written");
        const quillmark::text::ByteBuffer source(
            std::span(reinterpret_cast<const std::uint8_t*>(row[0]->data()), row[0]->size()));
        quillmark::convert::NarrowText(source, output, codePage);
        if (std::string(reinterpret_cast<const char*>(output.data()), output.size()) != *row[1])
            throw std::runtime_error("a row's target does not hold its narrowed source");
    }
}

double roundTripMs(std::uint16_t port) {
    odbc::Connection connection(benchConnectionString(port));
    constexpr int kTimes = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTimes; ++i)
        connection.exec("SET NOCOUNT OFF");
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
               .count() /
           kTimes;
}
