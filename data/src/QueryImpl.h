#pragma once

#include "ColumnField.h"
#include "ConnectionFailure.h"
#include "Odbc.h"
#include "Rowset.h"
#include "Sessions.h"
#include "data/Query.h"

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillmark::data {

// The query's state, shared with its fields: a field whose value did not fit its block buffer
// gets the row again, whole, from here.
struct Query::Impl final : SessionUser {
    explicit Impl(Sessions& s) : SessionUser(s), sessions(s) {}
    ~Impl() { close(); }

    void releaseHandles() noexcept override { close(); }
    void abandonHandles() noexcept override;
    // Fetches the current row again on its own and loads every field from the driver.
    void fetchRowWhole();
    // Runs `work`, which reads from the driver; a failure because the link was lost says so.
    void whileReading(const std::function<void()>& work) { whileConnected(sessions, work); }

    void open();
    void next();
    void close() noexcept;
    // On the reading session; a read-only server cursor, or a default result set.
    odbc::StmtHandle newStatement(bool serverCursor);
    odbc::StmtHandle execute(bool serverCursor);
    void holdSession(bool held) noexcept;
    static bool ranWithoutCursor(SQLHSTMT stmt);

    // A default result set's next row: read ahead where each wait costs a hand-over, else as it
    // comes.
    void nextPlainRow();
    // A default result set: one row at a time, each read from the driver.
    void fetchRow();
    // The same, read ahead in one wait where each wait costs a hand-over to another thread.
    void readAhead();
    void takeRowAhead();
    // The last row has been handed out.
    void reachEnd();
    // A server cursor: a block of rows into the rowset.
    void fetchBlock();
    void loadBoundRow();

    Sessions& sessions;
    std::u16string sql;
    odbc::StmtHandle stmt;
    bool defaultResultSet = false;
    bool atEnd = true;
    std::vector<std::unique_ptr<ColumnField>> fields;
    std::vector<Field> views; // what field() hands out, one for each of `fields`

    // Rows of a default result set read ahead and not yet handed out, in order. All but the last
    // are held whole; the last may be the driver's current row, with a long value still there.
    std::deque<std::vector<std::unique_ptr<ColumnField>>> ahead;
    // What ended the reading ahead after those rows (the result's end, or a failure), met when
    // they have been handed out.
    bool endAhead = false;
    std::exception_ptr failureAhead;

    std::unique_ptr<Rowset> rowset; // on the heap, so that it can be left to the driver
    std::size_t current = 0;        // the current row within the rowset
    // The current row read again by its key, by a statement of its own on the same session.
    std::u16string rowByKeySql;
    odbc::StmtHandle reread;
};

} // namespace quillmark::data
