#include "data/Query.h"

#include "ConnectionFailure.h"
#include "ConnectionImpl.h"
#include "DriverCall.h"
#include "QueryImpl.h"

#include <optional>

namespace quillmark::data {

namespace {

// Rows per block fetch of a server cursor: one fetch request serves this many UPDATEs.
constexpr std::size_t kRowsPerFetch = 64;
// A default result set read ahead: at most this many rows and about this many bytes at a time; a
// longer value ends the reading ahead and is read from the driver when asked for, as without it.
constexpr std::size_t kRowsAhead = 64;
constexpr std::size_t kBytesAhead = 1 << 20;
constexpr std::size_t kValueAhead = 64 << 10;

} // namespace

// A default result set keeps the session busy until its last row is read.
void Query::Impl::holdSession(bool held) noexcept {
    defaultResultSet = held;
    sessions.setReadingBusy(held);
}

odbc::StmtHandle Query::Impl::newStatement(bool serverCursor) {
    const SQLHDBC session = sessions.forReading();
    odbc::StmtHandle handle(odbc::allocate(SQL_HANDLE_STMT, session, SQL_HANDLE_DBC));
    if (serverCursor) {
        // A read-only server cursor: between two fetches the read holds no locks and the
        // session is free for the writes.
        odbc::check(SQLSetStmtAttrW(
                        handle.get(), SQL_ATTR_CURSOR_TYPE,
                        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_CURSOR_DYNAMIC)), 0),
                    SQL_HANDLE_STMT, handle.get());
        odbc::check(SQLSetStmtAttrW(
                        handle.get(), SQL_ATTR_CONCURRENCY,
                        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_CONCUR_READ_ONLY)),
                        0),
                    SQL_HANDLE_STMT, handle.get());
    }
    return handle;
}

odbc::StmtHandle Query::Impl::execute(bool serverCursor) {
    odbc::StmtHandle handle = newStatement(serverCursor);
    std::u16string text = sql;
    const Reading reading(handle.get());
    const SQLRETURN ret = onServer(handle, [&] {
        return SQLExecDirectW(handle.get(), odbc::wide(text), static_cast<SQLINTEGER>(text.size()));
    });
    if (ret != SQL_NO_DATA)
        odbc::check(ret, SQL_HANDLE_STMT, handle.get());
    // The server may run the statement directly: its rows then hold the session like a default
    // result set.
    if (!serverCursor || (ret == SQL_SUCCESS_WITH_INFO && ranWithoutCursor(handle.get())))
        holdSession(true);
    return handle;
}

// SQL Server's message 16954, "Executing SQL directly; no cursor.", among the statement's
// diagnostics.
bool Query::Impl::ranWithoutCursor(SQLHSTMT stmt) {
    for (SQLSMALLINT record = 1;; ++record) {
        SQLINTEGER native = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, record, SQL_DIAG_NATIVE, &native,
                                            0, nullptr)))
            return false;
        if (native == 16954)
            return true;
    }
}

void Query::Impl::open() {
    close();
    try {
        stmt = execute(true);
    } catch (const DataError& e) {
        // A cancelled read is not tried again.
        if (e.sqlState() == "HY008")
            throw;
        // Some SQL Server-compatible engines have no server cursors: read a default result set
        // instead and leave this session to it; the writes go to a second session. If this
        // attempt fails too, its error is the one that counts.
        stmt = execute(false);
    }
    SQLSMALLINT columns = 0;
    odbc::check(SQLNumResultCols(stmt.get(), &columns), SQL_HANDLE_STMT, stmt.get());
    std::vector<Binding> bindings;
    for (SQLSMALLINT i = 1; i <= columns; ++i) {
        fields.push_back(
            std::make_unique<ColumnField>(stmt.get(), static_cast<SQLUSMALLINT>(i), *this));
        bindings.push_back(fields.back()->binding());
        views.push_back(Field(*fields.back()));
    }
    atEnd = false;
    if (defaultResultSet) {
        nextPlainRow();
        return;
    }
    rowset = std::make_unique<Rowset>(std::move(bindings), kRowsPerFetch);
    rowset->bind(stmt.get());
    fetchBlock();
}

void Query::Impl::next() {
    if (atEnd)
        return;
    if (!rowset) {
        nextPlainRow();
        return;
    }
    if (++current < rowset->fetched()) {
        loadBoundRow();
        return;
    }
    fetchBlock();
}

void Query::Impl::fetchRow() {
    const Reading reading(stmt.get());
    const SQLRETURN ret = onServer(stmt.get(), [&] { return SQLFetch(stmt.get()); });
    if (ret == SQL_NO_DATA) {
        reachEnd();
        return;
    }
    odbc::check(ret, SQL_HANDLE_STMT, stmt.get());
    for (auto& field : fields)
        field->load();
}

void Query::Impl::nextPlainRow() {
    callsHandedOver() ? takeRowAhead() : fetchRow();
}

void Query::Impl::reachEnd() {
    atEnd = true;
    if (defaultResultSet) {
        // Every row is read: the session is free again.
        SQLCloseCursor(stmt.get());
        holdSession(false);
    }
}

void Query::Impl::takeRowAhead() {
    if (ahead.empty() && !endAhead && !failureAhead)
        readAhead();
    if (ahead.empty()) {
        if (failureAhead)
            std::rethrow_exception(std::exchange(failureAhead, nullptr));
        endAhead = false;
        reachEnd();
        return;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fields[i] = std::move(ahead.front()[i]);
        views[i] = Field(*fields[i]);
    }
    ahead.pop_front();
}

// The rows of a default result set are on their way whatever the program does, so reading the
// next few of them in one wait, rather than one wait each, changes nothing but the cost: what
// each wait costs is a hand-over to the helper thread and back. What ends the reading ahead after
// the first row waits until the rows before it have been handed out.
void Query::Impl::readAhead() {
    // What the helper fills: its own, so that a helper given up inside the driver writes into
    // nothing that is gone when the driver returns at last.
    struct Batch {
        std::vector<ColumnField> columns; // how each column is read
        std::deque<std::vector<std::unique_ptr<ColumnField>>> rows;
        bool end = false;
        std::exception_ptr failure;
    };
    auto batch = std::make_shared<Batch>();
    for (const auto& field : fields)
        batch->columns.push_back(*field);
    const SQLHSTMT h = stmt.get();
    const Reading reading(h);
    const SQLRETURN first = onServer(h, [batch, h] {
        Batch& b = *batch;
        std::size_t kept = 0;
        while (b.rows.size() < kRowsAhead && kept < kBytesAhead) {
            const SQLRETURN fetched = SQLFetch(h);
            if (fetched == SQL_NO_DATA) {
                b.end = true;
                break;
            }
            if (b.rows.empty() && !SQL_SUCCEEDED(fetched))
                return fetched; // told as without reading ahead
            try {
                odbc::check(fetched, SQL_HANDLE_STMT, h);
                std::vector<std::unique_ptr<ColumnField>> row;
                bool whole = true;
                for (const ColumnField& column : b.columns) {
                    row.push_back(std::make_unique<ColumnField>(column));
                    row.back()->load();
                    whole = row.back()->holdWithin(kValueAhead, kept) && whole;
                }
                b.rows.push_back(std::move(row));
                if (!whole)
                    break; // the driver stays on this row until its long value is read
            } catch (...) {
                if (b.rows.empty())
                    throw;
                b.failure = std::current_exception();
                break;
            }
        }
        return SQLRETURN{SQL_SUCCESS};
    });
    odbc::check(first, SQL_HANDLE_STMT, h);
    ahead = std::move(batch->rows);
    endAhead = batch->end;
    failureAhead = batch->failure;
}

void Query::Impl::fetchBlock() {
    const SQLHSTMT h = stmt.get();
    const Reading reading(h);
    const SQLRETURN ret = onServer(h, [&] { return SQLFetchScroll(h, SQL_FETCH_NEXT, 0); });
    if (ret != SQL_NO_DATA)
        odbc::check(ret, SQL_HANDLE_STMT, h);
    current = 0;
    if (ret == SQL_NO_DATA || rowset->fetched() == 0) {
        atEnd = true;
        return;
    }
    loadBoundRow();
}

void Query::Impl::loadBoundRow() {
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i]->loadBound(rowset->length(current, i), rowset->data(current, i),
                             rowset->capacity(i));
}

void Query::Impl::fetchRowWhole() {
    // By its key, not by moving the cursor: rows that other sessions add or delete meanwhile
    // cannot shift where the next block starts.
    if (rowByKeySql.empty())
        throw UsageError("The query has no statement to read a row again by its key");
    if (reread) {
        odbc::check(SQLFreeStmt(reread.get(), SQL_CLOSE), SQL_HANDLE_STMT, reread.get());
    } else {
        // A plain result set: the one row comes with the answer to the execute, and the
        // statement is closed once it is read.
        odbc::StmtHandle handle = newStatement(false);
        const SQLRETURN ret = onServer(handle, [&] {
            return SQLPrepareW(handle.get(), odbc::wide(rowByKeySql),
                               static_cast<SQLINTEGER>(rowByKeySql.size()));
        });
        odbc::check(ret, SQL_HANDLE_STMT, handle.get());
        reread = std::move(handle);
    }
    const SQLHSTMT h = reread.get();
    if (!fields[0]->bindAsKey(h))
        throw DataError("A row's key is not known whole, so the row cannot be read again by it; "
                        "a key column of a number type or of text up to 8000 characters is needed");
    const Reading reading(h);
    // The execution and the fetch of its one row, as one wait.
    const SQLRETURN ret = onServer(reread, [&] {
        const SQLRETURN executed = SQLExecute(h);
        return executed != SQL_NO_DATA && !SQL_SUCCEEDED(executed) ? executed : SQLFetch(h);
    });
    if (ret == SQL_NO_DATA)
        throw RowDeleted();
    odbc::check(ret, SQL_HANDLE_STMT, h);
    const ColumnField before = *fields[0];
    for (auto& field : fields)
        field->readFrom(h);
    // The session is free again for the row's UPDATE.
    odbc::check(SQLFreeStmt(h, SQL_CLOSE), SQL_HANDLE_STMT, h);
    // The row read again must be the row of the block: its key as read (a collation may find
    // another spelling by it). What else it holds is read together, so the source and its hash
    // agree even where the row changed since its block.
    if (!fields[0]->sameShortValue(before))
        throw DataError(
            "A row of the table changed while it was being read; run the conversion again");
}

void Query::Impl::abandonHandles() noexcept {
    // Left allocated on purpose: the driver may still write a fetch into them.
    for (auto& field : fields)
        static_cast<void>(field.release());
    static_cast<void>(rowset.release());
    reread.release();
    stmt.release();
    close();
}

void Query::Impl::close() noexcept {
    reread.reset();
    views.clear();
    fields.clear();
    ahead.clear();
    endAhead = false;
    failureAhead = nullptr;
    rowset.reset();
    stmt.reset();
    if (defaultResultSet)
        holdSession(false);
    atEnd = true;
    current = 0;
}

Query::Query(Connection& connection) : impl_(std::make_unique<Impl>(connection.impl_->sessions)) {}
Query::~Query() = default;

void Query::setSql(const std::u16string& sql, const std::u16string& rowByKeySql) {
    impl_->close();
    impl_->sql = sql;
    impl_->rowByKeySql = rowByKeySql;
}

void Query::open() {
    whileConnected(impl_->sessions, [&] { impl_->open(); });
}
void Query::close() noexcept {
    impl_->close();
}
bool Query::eof() const {
    return impl_->atEnd;
}
void Query::next() {
    whileConnected(impl_->sessions, [&] { impl_->next(); });
}

Field& Query::field(std::size_t index) {
    if (impl_->atEnd)
        throw UsageError("The query has no current row");
    if (index >= impl_->fields.size())
        throw UsageError("The query has no field " + std::to_string(index));
    return impl_->views[index];
}

bool Query::rowDeleted() const {
    if (impl_->atEnd)
        throw UsageError("The query has no current row");
    if (!impl_->rowset)
        return false; // a plain result set delivers only the rows that are there
    const SQLUSMALLINT status = impl_->rowset->status(impl_->current);
    if (status == SQL_ROW_DELETED)
        return true;
    for (const auto& field : impl_->fields)
        if (!field->isNull())
            return false;
    return true;
}

ColumnDescription Query::describe(std::size_t index) const {
    if (index >= impl_->fields.size())
        throw UsageError("The query has no column " + std::to_string(index));
    return impl_->fields[index]->description();
}

} // namespace quillmark::data
