/*
 * Wraps ODBC handles and calls for tests, turning failed return codes into exceptions. An
 * Environment comes first, a Connection owns one, and a Statement is allocated on a Connection, so
 * each must end before the one it came from. Results pass through check, which builds an Error
 * from the records that diagnostics collects; connectionRefusal and execCancelledAfter hand a
 * failure back as a value instead.
 */
#include "OdbcClient.h"

#include <thread>

namespace testsupport::odbc {

// SQL_NO_DATA passes as a success, so a caller that loops over rows or results must test for it
// itself. A failure without records, such as an invalid handle, still throws, with the general
// state HY000.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA)
        return;
    std::vector<Diagnostic> records = diagnostics(type, handle);
    if (records.empty())
        throw Error("HY000", 0,
                    "ODBC call failed without diagnostics (rc " + std::to_string(rc) + ")");
    Diagnostic& first = records.front();
    // The order matters, as each prefix is removed only from the front: "[FreeTDS][SQL
    // Server]Login failed" loses the first, then the second, and leaves "Login failed".
    for (const char* prefix : {"[FreeTDS]", "[SQL Server]"})
        if (first.text.rfind(prefix, 0) == 0)
            first.text.erase(0, std::string(prefix).size());
    throw Error(std::move(first.state), first.native, std::move(first.text));
}

std::vector<Diagnostic> diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<Diagnostic> records;
    // Records are numbered from 1, and the first number without one ends the loop. A text longer
    // than the buffer comes back cut with SQL_SUCCESS_WITH_INFO, which still counts as a record.
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[4096] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(
                SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &length)))
            return records;
        records.push_back({reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(text)});
    }
}

std::optional<std::vector<Diagnostic>> connectionRefusal(const std::string& connectionString) {
    Environment env;
    SQLHDBC dbc = SQL_NULL_HDBC;
    check(SQLAllocHandle(SQL_HANDLE_DBC, env.handle(), &dbc), SQL_HANDLE_ENV, env.handle());
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, sqlText(connectionString), SQL_NTS, nullptr,
                                          0, nullptr, SQL_DRIVER_NOPROMPT);
    std::optional<std::vector<Diagnostic>> refusal;
    if (SQL_SUCCEEDED(rc))
        SQLDisconnect(dbc);
    else
        refusal = diagnostics(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    return refusal;
}

Environment::Environment() {
    // Without an environment there is no handle to ask for diagnostics, hence a plain
    // runtime_error.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h_)))
        throw std::runtime_error("no ODBC environment");
    // The version must be declared before a connection handle can be allocated on this
    // environment.
    check(SQLSetEnvAttr(h_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
          SQL_HANDLE_ENV, h_);
}
Environment::~Environment() {
    SQLFreeHandle(SQL_HANDLE_ENV, h_);
}

Connection::Connection(const std::string& connectionString) {
    check(SQLAllocHandle(SQL_HANDLE_DBC, env_.handle(), &h_), SQL_HANDLE_ENV, env_.handle());
    SQLRETURN rc = SQLDriverConnect(h_, nullptr, sqlText(connectionString), SQL_NTS, nullptr, 0,
                                    nullptr, SQL_DRIVER_NOPROMPT);
    // A constructor that throws gets no destructor call, so the handle is freed here, after check
    // has read its diagnostics; env_ is already built and cleans up by itself.
    try {
        check(rc, SQL_HANDLE_DBC, h_);
    } catch (...) {
        SQLFreeHandle(SQL_HANDLE_DBC, h_);
        throw;
    }
}

Connection::~Connection() {
    // A connected handle cannot be freed, so the disconnect comes first; env_ goes after this
    // body, as a member.
    SQLDisconnect(h_);
    SQLFreeHandle(SQL_HANDLE_DBC, h_);
}

void Connection::exec(const std::string& sql) {
    Statement(*this).exec(sql);
}

void Connection::exec(const std::u16string& sql) {
    Statement(*this).exec(sql);
}

std::vector<std::vector<std::optional<std::string>>> Connection::query(const std::string& sql) {
    Statement s(*this);
    s.check(SQLExecDirect(s.handle(), sqlText(sql), SQL_NTS));
    SQLSMALLINT columns = 0;
    s.check(SQLNumResultCols(s.handle(), &columns));
    std::vector<std::vector<std::optional<std::string>>> rows;
    for (;;) {
        SQLRETURN rc = SQLFetch(s.handle());
        if (rc == SQL_NO_DATA)
            break;
        s.check(rc);
        auto& row = rows.emplace_back();
        for (SQLSMALLINT c = 1; c <= columns; ++c)
            row.push_back(s.data(static_cast<SQLUSMALLINT>(c)));
    }
    return rows;
}

Statement::Statement(const Connection& c) {
    odbc::check(SQLAllocHandle(SQL_HANDLE_STMT, c.handle(), &h_), SQL_HANDLE_DBC, c.handle());
}
Statement::~Statement() {
    SQLFreeHandle(SQL_HANDLE_STMT, h_);
}

void Statement::exec(const std::string& sql) const {
    readResults(SQLExecDirect(h_, sqlText(sql), SQL_NTS));
}

void Statement::exec(const std::u16string& sql) const {
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
    // The call takes a non-const pointer, hence the copy. The length is in UTF-16 units, not
    // bytes.
    std::u16string text = sql;
    readResults(SQLExecDirectW(h_, reinterpret_cast<SQLWCHAR*>(text.data()),
                               static_cast<SQLINTEGER>(text.size())));
}

void Statement::readResults(SQLRETURN executed) const {
    check(executed);
    // SQLMoreResults drops unread rows of the current result and moves to the next, which is where
    // an error of a later statement in the batch shows up.
    for (SQLRETURN rc; (rc = SQLMoreResults(h_)) != SQL_NO_DATA;)
        check(rc);
}

void Statement::useReadOnlyCursor(SQLULEN cursorType) const {
    check(SQLSetStmtAttr(h_, SQL_ATTR_CONCURRENCY,
                         reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0));
    check(SQLSetStmtAttr(h_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(cursorType), 0));
}

std::string Statement::execCancelledAfter(const std::string& text,
                                          std::chrono::milliseconds delay) {
    // The delay runs from the thread's start, not from the moment the server begins the statement.
    std::thread canceller([&] {
        std::this_thread::sleep_for(delay);
        SQLCancel(h_);
    });
    SQLRETURN rc = SQLExecDirect(h_, sqlText(text), SQL_NTS);
    // Joined before the diagnostics are read, so that no late SQLCancel touches the handle
    // meanwhile. A statement that finishes early therefore still waits out the delay.
    canceller.join();
    if (rc != SQL_ERROR)
        return {};
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(SQL_HANDLE_STMT, h_, 1, state, &native, nullptr, 0, &len);
    return reinterpret_cast<char*>(state);
}

// Calls SQLGetData until it reports SQL_SUCCESS, the last part, or SQL_NO_DATA. NULL gives
// nullopt, while a value of no length gives an empty string.
std::optional<std::string> Statement::data(SQLUSMALLINT column, SQLSMALLINT cType) {
    std::string out;
    char buf[65536];
    for (;;) {
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(h_, column, cType, buf, sizeof buf, &indicator);
        if (rc == SQL_NO_DATA)
            break;
        check(rc);
        if (indicator == SQL_NULL_DATA)
            return std::nullopt;
        // The indicator tells what was left before this call, not what was written, so it is
        // capped at the room, less the terminator of text types. For 100000 binary bytes the first
        // call reports 100000 and yields 65536, the second reports and yields 34464.
        std::size_t room = sizeof buf - (cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? 2 : 0);
        std::size_t got = indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > room
                              ? room
                              : static_cast<std::size_t>(indicator);
        out.append(buf, got);
        if (rc == SQL_SUCCESS)
            break;
    }
    return out;
}

} // namespace testsupport::odbc
