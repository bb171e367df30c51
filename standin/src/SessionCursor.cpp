/*
 * Implements server-side API cursors: open, fetch and close. Opening plans a SELECT and stores a
 * Cursor under a new handle, with the row numbers it covers and, for static cursors or a SELECT
 * without a table, the row values too. Each fetch turns its type into a start position, reads a
 * block, remembers where that block lay and sends it with a status column. Dynamic cursors rebuild
 * their row numbers from the table at a fetch, while keyset cursors keep those taken at open.
 * Errors are thrown as SqlError for the caller to report.
 */
#include "Session.h"
#include "SqlAst.h"
#include "Text.h"

#include <algorithm>

namespace standin {

namespace {

// Bits of the scroll option, which arrive combined. kParameterized says that declarations and
// values follow; it is masked off with 0x1F before the option is stored or sent back, so 0x1001
// becomes 0x1.
enum : std::int32_t {
    kKeyset = 0x1,
    kDynamic = 0x2,
    kForwardOnly = 0x4,
    kStatic = 0x8,
    kFastForward = 0x10,
    kParameterized = 0x1000,
};
enum : std::int32_t {
    kFirst = 0x1,
    kNext = 0x2,
    kPrev = 0x4,
    kLast = 0x8,
    kAbsolute = 0x10,
    kRelative = 0x20,
    kRefresh = 0x80
};

std::u16string text(const Typed& v) {
    return isUnicode(v.type.type) ? fromUtf16Bytes(v.value.data()) : widenBytes(v.value.data());
}
// A NULL reads as 0, so a NULL handle is looked up as 0 and ends in the unknown cursor error.
std::int32_t intOf(const Typed& v) {
    return v.value.null ? 0 : static_cast<std::int32_t>(v.value.i);
}

SqlError unknownCursor() {
    return {16955, 2, 16, u"Could not find cursor with the given handle."};
}

const ResultColumn kRowStat{u"ROWSTAT", {SqlType::Int, 0}, false, {}, true};

// API cursors describe their rows with a hidden ROWSTAT column at the end. A row deleted since the
// cursor opened comes back with every column NULL, so every column goes as a type that can carry
// NULL, a NOT NULL key's too.
std::vector<ResultColumn> cursorColumns(const Cursor& c) {
    // Works on a copy, so the plan keeps its own nullability and column count. cursorFetch()
    // relies on that when it sizes a deleted row from plan.result and appends the status itself.
    auto columns = c.plan.result;
    for (auto& column : columns)
        column.nullable = true;
    columns.push_back(kRowStat);
    return columns;
}

} // namespace

void Session::writeCursorMetadata(const Cursor& c) {
    const auto columns = cursorColumns(c);
    writeColMetadata(ch_.out(), columns);
    writeTabNameAndColInfo(ch_.out(), c.plan.table ? c.plan.table->name : u"", columns);
}

// Parameters are taken by position: 0 handle, 1 statement, 2 scroll option, 3 concurrency option,
// 4 row count, 5 parameter declarations, and from 6 on their values. Options left out fall back to
// forward-only and 1.
void Session::cursorOpen(std::vector<RpcParam>& params, TokenSink& sink) {
    if (params.size() < 2)
        throw SqlError(201, 4, 16,
                       u"Procedure or function 'sp_cursoropen' expects parameter "
                       u"'@stmt', which was not supplied.");
    std::int32_t scroll = params.size() > 2 ? intOf(params[2].value) : kForwardOnly;
    std::int32_t cc = params.size() > 3 ? intOf(params[3].value) : 1;
    Params bound;
    if ((scroll & kParameterized) && params.size() > 5) {
        // Declarations and values pair up by position, and the shorter list ends the pairing.
        // Names are folded into the key under which a value is stored.
        auto decls = parseParamDeclarations(text(params[5].value));
        for (std::size_t i = 0; i < decls.size() && 6 + i < params.size(); ++i)
            bound[foldedKey(decls[i].name)] = params[6 + i].value;
    }
    auto statements = parseBatch(text(params[1].value));
    const ColumnType intType{SqlType::Int, 0};
    if (statements.size() != 1 || !std::holds_alternative<Select>(statements[0])) {
        // As SQL Server does for what no cursor can hold: run it as it is, with a notice.
        writeMessage(ch_.out(), kTokenInfo, {16954, 1, 10, u"Executing SQL directly; no cursor."},
                     serverName());
        Executor direct(server_, state_, sink, poll());
        for (const auto& statement : statements) {
            try {
                direct.run(statement, bound);
            } catch (const SqlError& e) {
                sink.error(e, serverName());
                // An error that terminates just its statement lets the next one run; any other
                // ends the batch.
                if (!e.terminatesStatement)
                    break;
            }
        }
        writeReturnStatus(ch_.out(), 0);
        // Handle 0 tells the client that no cursor was opened. Nothing was stored in cursors_, so
        // there is nothing to close.
        if (params[0].output)
            writeReturnValue(ch_.out(), 0, params[0].name, intType, Value::makeInt(0));
        return;
    }
    TokenSink quiet(ch_, true);
    Executor exec(server_, state_, quiet, poll());
    Cursor c;
    c.scrollOptions = scroll & 0x1F;
    const Select& select = std::get<Select>(statements[0]);
    // A SELECT without a table has exactly one row. Storing it as a snapshot with the keyset {0}
    // lets fetches treat it like any other cursor without going to a table.
    if (!select.table) {
        auto [columns, row] = exec.scalars(select, bound);
        c.plan.result = columns;
        c.keyset = {0};
        c.snapshot.emplace(1, row);
    } else {
        c.plan = exec.plan(select, bound);
        c.keyset = exec.keyset(c.plan);
    }
    if (!c.snapshot && (c.scrollOptions & kStatic)) {
        c.snapshot.emplace();
        for (std::size_t row : c.keyset)
            c.snapshot->push_back(exec.fetch(c.plan, row).value_or(std::vector<Value>{}));
    }
    // Handles count up and are not reused after a close, so a stale handle does not reach a newer
    // cursor.
    std::int32_t handle = nextCursor_++;
    writeCursorMetadata(c);
    // Only keyset and static cursors report a size, as their set of rows is fixed at open. With 30
    // rows, option 0x1 answers 30 and option 0x2 answers -1. The count has to be taken before c is
    // moved away.
    bool counted = c.scrollOptions & (kKeyset | kStatic);
    std::int32_t rowCount = counted ? static_cast<std::int32_t>(c.keyset.size()) : -1;
    cursors_[handle] = std::move(c);
    writeReturnStatus(ch_.out(), 0);
    // Only what the client passed as OUTPUT comes back.
    const std::pair<std::size_t, std::int32_t> outputs[] = {
        {0, handle}, {2, scroll & 0x1F}, {3, cc & 0x0F}, {4, rowCount}};
    for (const auto& [index, value] : outputs)
        if (index < params.size() && params[index].output)
            writeReturnValue(ch_.out(), static_cast<std::uint16_t>(index), params[index].name,
                             intType, Value::makeInt(value));
}

void Session::cursorFetch(std::vector<RpcParam>& params) {
    if (params.empty())
        throw unknownCursor();
    auto it = cursors_.find(intOf(params[0].value));
    if (it == cursors_.end())
        throw unknownCursor();
    Cursor& c = it->second;
    std::int32_t type = params.size() > 1 ? intOf(params[1].value) : kNext;
    std::int32_t rownum = params.size() > 2 ? intOf(params[2].value) : 0;
    std::int32_t nrows = params.size() > 3 ? intOf(params[3].value) : 20;
    TokenSink quiet(ch_, true);
    Executor exec(server_, state_, quiet, poll());
    // The new keyset starts around the last block, so base first grows by the rows now left out in
    // front. Say rows 10, 12 and 15 were fetched and 12 is gone: the keyset may read 10, 15, 17,
    // 20; upper_bound finds 2 entries up to 15, and the next block starts at index 2, row 17. The
    // search needs ascending row numbers.
    if ((c.scrollOptions & kDynamic) && !c.snapshot && (type & 0xFF) == kNext && c.firstFetched) {
        // The table as it is now from the last block on, as far as the next block goes: a
        // server finds its place by the key, whatever the table's size.
        c.base += std::max(0LL, c.position);
        c.keyset = exec.keyset(c.plan, *c.firstFetched, *c.lastFetched,
                               static_cast<std::size_t>(std::max(0, nrows)));
        c.position = 0;
        c.lastCount = static_cast<std::size_t>(
            std::upper_bound(c.keyset.begin(), c.keyset.end(), *c.lastFetched) - c.keyset.begin());
    } else if ((c.scrollOptions & kDynamic) && !c.snapshot) {
        // The table as it is now; the place is found again by the rows last fetched.
        c.base = 0;
        c.keyset = exec.keyset(c.plan);
        if (c.firstFetched) {
            // Finds the first entry not below the given row, so a deleted row maps to its
            // successor. If rows 4 to 6 were fetched and the keyset is now 1, 2, 5, 6, 9, position
            // becomes 2 and lastCount is at(7) - 2 = 2. A previous fetch of 2 rows then starts at
            // 0.
            const auto at = [&](std::size_t row) {
                return static_cast<long long>(
                    std::lower_bound(c.keyset.begin(), c.keyset.end(), row) - c.keyset.begin());
            };
            c.position = at(*c.firstFetched);
            c.lastCount = static_cast<std::size_t>(at(*c.lastFetched + 1) - c.position);
        }
    }
    const auto total = static_cast<long long>(c.keyset.size());
    long long start = 0;
    switch (type & 0xFF) {
    case kFirst:
        start = 0;
        break;
    case kNext:
        // A position of -1 means nothing was fetched yet. At the end the cursor stays put: with 10
        // rows, position 8 and lastCount 2 the start is 10, no row is read, and the next call
        // computes 10 again.
        start = c.position < 0 ? 0 : c.position + static_cast<long long>(c.lastCount);
        break;
    case kPrev:
        // Clamped at the top, so a block near the start overlaps the last one: from position 3
        // with 5 rows it begins at 0.
        start = std::max(0LL, (c.position < 0 ? total : c.position) - nrows);
        break;
    case kLast:
        start = std::max(0LL, total - nrows);
        break;
    case kAbsolute:
        // Positive numbers count from 1 at the front, negative ones from the end: with 10 rows, 1
        // gives index 0 and -1 gives index 9. Zero gives 10, past the last row, so the block is
        // empty.
        start = rownum > 0 ? rownum - 1 : std::max(0LL, total + rownum);
        break;
    case kRelative:
        // Counts from the first row of the current block, not from its last.
        start = std::max(0LL, (c.position < 0 ? 0 : c.position) + rownum);
        break;
    case kRefresh:
        start = std::max(0LL, c.position);
        break;
    default:
        start = c.position < 0 ? 0 : c.position;
        nrows = 0;
        break;
    }
    // A fetch that would go past the stall's row, whatever the block size.
    if (const int stallAt = server_.faults.stallAtFetch.load();
        stallAt >= 0 && c.base + std::min(start + nrows, total) > stallAt)
        stallWhile(server_.faults, server_.faults.stallAtFetch, stallAt, poll());
    // One number identifies this fetch at both fault points, before and after the rows are read.
    const int fetch = server_.faults.fetches++;
    server_.faults.fetchPoint(Server::FetchPoint::Located, fetch);
    // Rows are read, each under a brief shared lock, before any is sent: nothing stays locked
    // between fetches.
    std::vector<std::vector<Value>> rows;
    for (long long i = start; i < total && static_cast<long long>(rows.size()) < nrows; ++i) {
        std::optional<std::vector<Value>> values;
        if (c.snapshot)
            values = (*c.snapshot)[static_cast<std::size_t>(i)];
        else
            values = exec.fetch(c.plan, c.keyset[static_cast<std::size_t>(i)]);
        std::vector<Value> row;
        if (values) {
            exec.applyTextSize(c.plan.result, *values);
            row = std::move(*values);
            row.push_back(Value::makeInt(1)); // fetched
        } else {
            row.assign(c.plan.result.size(), Value::makeNull());
            row.push_back(Value::makeInt(2)); // deleted since the cursor opened
        }
        rows.push_back(std::move(row));
    }
    server_.faults.fetchPoint(Server::FetchPoint::Read, fetch);
    // Clamped to total, because an absolute or relative fetch may aim far past the end.
    c.position = std::min(start, total);
    c.lastCount = rows.size();
    // An empty block keeps the former first and last row, so a dynamic cursor at the end still has
    // its place and can pick up rows added behind it later.
    if (!rows.empty()) {
        c.firstFetched = c.keyset[static_cast<std::size_t>(c.position)];
        c.lastFetched = c.keyset[static_cast<std::size_t>(c.position) + rows.size() - 1];
    }
    writeCursorMetadata(c);
    const auto columns = cursorColumns(c);
    for (const auto& row : rows) {
        writeRow(ch_.out(), columns, row);
        ch_.flushFull();
        // Checked between rows, so the buffer holds whole tokens when Cancelled is thrown, which
        // serve() needs to append its closing DONE.
        if (ch_.attention())
            throw Cancelled{};
    }
    writeDone(ch_.out(), kTokenDoneInProc, kDoneMore | kDoneCount, 0xC1, rows.size());
    writeReturnStatus(ch_.out(), 0);
}

void Session::cursorClose(std::vector<RpcParam>& params) {
    // erase() returns how many entries it removed, so an unknown handle and a second close both
    // raise the error.
    if (params.empty() || !cursors_.erase(intOf(params[0].value)))
        throw unknownCursor();
    writeReturnStatus(ch_.out(), 0);
}

} // namespace standin
