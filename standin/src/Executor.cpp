/*
 * Runs one parsed statement for a session against in-memory tables that sessions share, and
 * reports result columns, rows and completion counts to a sink. Names and constants are resolved
 * first: a WHERE becomes a RowFilter and a SELECT list becomes a CursorPlan, and the scans then
 * apply these row by row. The database mutex guards the tables' memory for short stretches, while
 * page locks give isolation between sessions and may wait, so page locks are requested with the
 * mutex released. A session's tranCount decides whether exclusive locks and undo entries end with
 * the statement or stay for the transaction.
 */
#include "Executor.h"

#include "HashBytes.h"
#include "Ordering.h"
#include "ServerState.h"
#include "SqlError.h"
#include "Text.h"
#include "Transactions.h"
#include "TypeConversion.h"

#include <algorithm>
#include <set>

namespace standin {

namespace {

// CurCmd values of the DONE token.
enum : std::uint16_t {
    kCmdSelect = 0xC1,
    kCmdInsert = 0xC3,
    kCmdDelete = 0xC4,
    kCmdUpdate = 0xC5,
    kCmdCreate = 0xC6,
    kCmdDrop = 0xD2
};

const std::u16string kVersion =
    u"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64) \n\tStand-in for tests on loopback\n";

// The declared length is counted in UTF-16 units and is at least 1, so "dbo" becomes NVARCHAR(3)
// and an empty string NVARCHAR(1) with no data.
Typed nvarcharValue(const std::u16string& s) {
    return {{SqlType::NVarChar, std::max<int>(1, static_cast<int>(s.size()))},
            Value::makeBytes(utf16Bytes(s))};
}

} // namespace

// The map keeps ownership, so callers get a plain pointer they must not delete. An unknown name
// gives nullptr, and use turns that into an error.
Database* ServerState::database(const std::u16string& name) {
    auto it = databases.find(foldedKey(name));
    return it == databases.end() ? nullptr : it->second.get();
}

// poll is handed to the statement cost, the page lock waits and the update stall, the places where
// a statement can spend time without touching the sink.
Executor::Executor(ServerState& server, SessionState& session, ResultSink& sink,
                   std::function<void()> poll)
    : server_(server), session_(session), sink_(sink), poll_(std::move(poll)) {}

// The statement's cost is charged before the dispatch, so a statement that then fails has paid it
// as well.
void Executor::run(const Statement& statement, const Params& params) {
    server_.costs.statement(session_.costsAhead, poll_);
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            // T has const and the reference stripped, otherwise no is_same test would match. The
            // last else takes whatever the tests above left over, so a new alternative of
            // Statement needs its own branch here before it can compile and run properly.
            if constexpr (std::is_same_v<T, CreateSchema>)
                createSchema(s);
            else if constexpr (std::is_same_v<T, CreateTable>)
                createTable(s);
            else if constexpr (std::is_same_v<T, DropTable>)
                dropTable(s);
            else if constexpr (std::is_same_v<T, Insert>)
                insert(s, params);
            else if constexpr (std::is_same_v<T, Select>)
                select(s, params);
            else if constexpr (std::is_same_v<T, Update>)
                update(s, params);
            else if constexpr (std::is_same_v<T, Delete>)
                remove(s, params);
            else if constexpr (std::is_same_v<T, SetOption>)
                setOption(s);
            else if constexpr (std::is_same_v<T, Use>)
                use(s);
            else
                transaction(s);
        },
        statement);
}

// Pass read as true when the page gave at least one row to the result. With holdsSharedLocks
// inside a transaction such a page stays locked, while a page without a result row is let go at
// once.
void Executor::releaseShared(LockManager::Page page, bool read) {
    if (read && session_.holdsSharedLocks && session_.tranCount > 0)
        return; // until the transaction ends
    session_.database->locks.release(session_.id, page, LockManager::Mode::Shared);
}

// A row's page follows from its position: with 4 rows per page, rows 0 to 3 are on page 0 and row
// 9 is on page 2. The max keeps a configured 0 from dividing by zero.
LockManager::Page Executor::pageOf(const Table& t, std::size_t row) const {
    return {t.id, row / static_cast<std::size_t>(std::max(1, server_.config.rowsPerPage))};
}

// Call this without the database mutex. The wait can last up to the lock timeout, and the session
// that holds the page needs the mutex to get on with its own work.
void Executor::lockPage(const Table& t, std::size_t row, LockManager::Mode mode) {
    session_.database->locks.acquire(session_.id, pageOf(t, row), mode, session_.lockTimeout,
                                     poll_);
}

std::u16string Executor::qualified(const Table& t) const {
    return session_.database->name + u"." + t.schema + u"." + t.name;
}

// The shared_ptr keeps the table usable for the running statement even when another session drops
// it meanwhile, so the mutex is needed for the lookup only.
std::shared_ptr<Table> Executor::table(const ObjectName& name) {
    std::lock_guard lock(session_.database->mutex);
    auto t = session_.database->find(name);
    if (!t)
        throw errors::invalidObject(name.text());
    return t;
}

// Evaluates an expression that depends on no row, calling itself for the arguments of functions
// and conversions. Because a column reference is refused, callers can evaluate once before the
// scan and use the value for every row.
Typed Executor::evaluate(const Expr& e, const Params& params) {
    switch (e.kind) {
    case Expr::Kind::Literal:
        return e.literal;
    case Expr::Kind::Param: {
        // Parameters are looked up by folded name, so whoever fills params has to use foldedKey
        // for its keys too.
        auto it = params.find(foldedKey(e.name));
        if (it == params.end())
            throw SqlError(137, 2, 15, u"Must declare the scalar variable \"" + e.name + u"\".");
        return it->second;
    }
    case Expr::Kind::Variable:
        // These names are compared exactly, so they have to arrive in upper case. Any other
        // spelling ends in the undeclared variable error below.
        if (e.name == u"@@SPID")
            return {{SqlType::SmallInt, 0}, Value::makeInt(session_.id)};
        if (e.name == u"@@TRANCOUNT")
            return {{SqlType::Int, 0}, Value::makeInt(session_.tranCount)};
        if (e.name == u"@@VERSION")
            return nvarcharValue(kVersion);
        if (e.name == u"@@SERVERNAME")
            return nvarcharValue(toUtf16(server_.config.serverName));
        if (e.name == u"@@LOCK_TIMEOUT")
            return {{SqlType::Int, 0}, Value::makeInt(session_.lockTimeout.count())};
        throw SqlError(137, 2, 15, u"Must declare the scalar variable \"" + e.name + u"\".");
    case Expr::Kind::Function:
        if (e.name == u"DB_NAME")
            return nvarcharValue(session_.database->name);
        if (e.name == u"SCHEMA_NAME" || e.name == u"USER_NAME")
            return nvarcharValue(u"dbo");
        if (e.name == u"XACT_STATE") // never -1: no error here leaves a transaction doomed
            return {{SqlType::SmallInt, 0}, Value::makeInt(session_.tranCount > 0 ? 1 : 0)};
        // With any number of arguments other than two the call falls through and is reported as an
        // unknown function.
        if (e.name == u"HASHBYTES" && e.args.size() == 2)
            return hashBytes(evaluate(e.args[0], params), evaluate(e.args[1], params));
        throw SqlError(195, 10, 15,
                       u"'" + e.text + u"' is not a recognized built-in function name.");
    case Expr::Kind::Column:
        throw errors::invalidColumn(e.name);
    case Expr::Kind::Convert:
        return convertExplicitly(evaluate(e.args.at(0), params), e.target);
    }
    // Each case above returns or throws, so only a kind the switch doesn't list gets here.
    throw errors::syntax(e.text);
}

void Executor::createSchema(const CreateSchema& s) {
    Database& db = *session_.database;
    {
        // The insert is both the test and the change, so two sessions creating the same schema
        // can't both succeed. The inner scope frees the mutex before the sink is written.
        std::lock_guard lock(db.mutex);
        if (!db.schemas.insert(foldedKey(s.schema)).second)
            throw errors::objectExists(s.schema);
    }
    sink_.done(kCmdCreate, false, 0);
}

// Builds the table privately and publishes it in db.tables as the last step under the mutex, so no
// other session sees it half built and a failed check leaves the database unchanged.
void Executor::createTable(const CreateTable& s) {
    auto t = std::make_shared<Table>();
    const std::u16string schema = s.table.schema();
    t->schema = schema.empty() ? std::u16string(Database::kDefaultSchema) : schema;
    t->name = s.table.name();
    t->columns = s.columns;
    std::set<std::u16string> names;
    int keys = 0;
    for (std::size_t i = 0; i < s.columns.size(); ++i) {
        // Names are compared in folded form, so two names that fold to the same key count as
        // duplicates even when they are spelled differently.
        if (!names.insert(foldedKey(s.columns[i].name)).second)
            throw SqlError(2705, 3, 16,
                           u"Column names in each table must be unique. Column name '" +
                               s.columns[i].name + u"' in table '" + s.table.name() +
                               u"' is specified more than once.");
        if (s.columns[i].primaryKey) {
            ++keys;
            t->keyColumn = static_cast<int>(i);
        }
    }
    // The key index covers a single column. With no marked column, or with several, keyColumn is
    // -1 and the statements skip the index and the duplicate check.
    if (keys != 1)
        t->keyColumn = -1;
    Database& db = *session_.database;
    // One lock spans the checks and the insertion. If it were released between them, another
    // session could create the same name in the gap.
    std::lock_guard lock(db.mutex);
    if (!db.schemas.count(foldedKey(t->schema)))
        throw errors::unknownSchema(t->schema);
    if (db.find(s.table))
        throw errors::objectExists(s.table.name());
    // Page locks are identified by table id and page number, so a table created again under an old
    // name gets a new id and doesn't share locks with its predecessor.
    t->id = db.nextTableId++;
    db.tables[Database::key(s.table)] = t;
    sink_.done(kCmdCreate, false, 0);
}

// Only the map entry goes. A statement that already fetched the table through table() holds a
// shared_ptr and finishes on it. With IF EXISTS a missing table counts as success.
void Executor::dropTable(const DropTable& s) {
    Database& db = *session_.database;
    {
        std::lock_guard lock(db.mutex);
        if (!db.tables.erase(Database::key(s.table)) && !s.ifExists)
            throw errors::cannotDrop(s.table.text());
    }
    sink_.done(kCmdDrop, false, 0);
}

// Has to run before a statement takes its exclusive locks or ends, because statementEnd looks at
// tranCount to decide whether those locks are kept. It does nothing when a transaction is already
// open.
void Executor::beginImplicit() {
    if (session_.implicitTransactions && session_.tranCount == 0) {
        session_.tranCount = 1;
        session_.transactionDescriptor++;
    }
}

// The commit cost is charged only when the statement is its own transaction and changed something.
// An update that matched no row pays nothing but still lets its pages go.
void Executor::autocommit(const std::vector<LockManager::Page>& exclusive, bool changed) {
    if (session_.tranCount == 0 && changed)
        server_.costs.commit(session_.costsAhead);
    statementEnd(exclusive);
}

// Used after success and after failure alike. Inside a transaction it leaves the exclusive locks
// alone, since other sessions must not read the changed pages until the transaction ends.
void Executor::statementEnd(const std::vector<LockManager::Page>& exclusive) {
    if (session_.tranCount > 0)
        return; // held until the transaction ends
    for (const auto& p : exclusive)
        session_.database->locks.release(session_.id, p, LockManager::Mode::Exclusive);
}

// Every value of every row is evaluated and converted before shared data is touched, so a bad
// value in the third row leaves no trace of the first two. Then all keys are checked, and only
// after that are rows appended.
void Executor::insert(const Insert& s, const Params& params) {
    auto t = table(s.table);
    // Maps the position of a value to the index of its column. For a table (a, b), INSERT with the
    // list (b, a) gives targets {1, 0}, and without a list it gives {0, 1}.
    std::vector<std::size_t> targets;
    if (s.columns.empty()) {
        for (std::size_t i = 0; i < t->columns.size(); ++i)
            targets.push_back(i);
    } else {
        for (const auto& c : s.columns) {
            auto idx = t->column(c);
            if (!idx)
                throw errors::invalidColumn(c);
            targets.push_back(*idx);
        }
    }
    std::vector<Row> rows;
    for (const auto& exprs : s.rows) {
        if (exprs.size() != targets.size())
            throw errors::valueCountMismatch();
        Row row;
        row.values.assign(t->columns.size(), Value::makeNull());
        // Remembers which columns got a value, because a column left out and an explicit NULL look
        // the same in row.values. The loop below checks the columns left out, and explicit values
        // have already gone through assign.
        std::vector<bool> given(t->columns.size(), false);
        for (std::size_t k = 0; k < exprs.size(); ++k) {
            Typed v = evaluate(exprs[k], params);
            row.values[targets[k]] = assign(v, t->columns[targets[k]], qualified(*t), true);
            given[targets[k]] = true;
        }
        for (std::size_t i = 0; i < t->columns.size(); ++i)
            if (!given[i] && !t->columns[i].nullable)
                throw errors::nullNotAllowed(t->columns[i].name, qualified(*t), true);
        rows.push_back(std::move(row));
    }
    beginImplicit();
    std::vector<LockManager::Page> locked;
    std::vector<std::size_t> added;
    {
        std::lock_guard lock(session_.database->mutex);
        // Catches a key repeated within the statement: for VALUES (7), (7) the second 7 isn't in
        // keyIndex yet, but it is in this set. The whole batch is checked before the first append,
        // so a duplicate adds no row at all.
        std::set<std::string> batchKeys;
        if (t->keyColumn >= 0) {
            const auto& kc = t->columns[static_cast<std::size_t>(t->keyColumn)];
            for (const auto& r : rows) {
                auto key = indexKey(kc.type, r.values[static_cast<std::size_t>(t->keyColumn)]);
                if (t->keyIndex.count(key) || !batchKeys.insert(key).second)
                    throw errors::duplicateKey(
                        t->name,
                        displayText({kc.type, r.values[static_cast<std::size_t>(t->keyColumn)]}));
            }
        }
        for (auto& r : rows) {
            // A row's id is its position in t->rows. The key index, the undo entries and the page
            // numbers all rely on it, so a stored row must never be moved to another position.
            std::size_t id = t->rows.size();
            // The index entry has to be written before the push_back below, which moves the values
            // out of r.
            if (t->keyColumn >= 0)
                t->keyIndex[indexKey(t->columns[static_cast<std::size_t>(t->keyColumn)].type,
                                     r.values[static_cast<std::size_t>(t->keyColumn)])] = id;
            t->rows.push_back(std::move(r));
            added.push_back(id);
            // An undo entry without an old row stands for an insertion. Outside a transaction none
            // is recorded.
            if (session_.tranCount > 0)
                session_.undo.push_back({t, id, std::nullopt});
        }
    }
    try {
        for (std::size_t id : added) {
            lockPage(*t, id, LockManager::Mode::Exclusive);
            locked.push_back(pageOf(*t, id));
        }
    } catch (...) {
        statementEnd(locked);
        throw;
    }
    autocommit(locked, !rows.empty());
    sink_.done(kCmdInsert, true, rows.size());
}

// All conditions are joined by AND, and a row that is no longer live never passes. matchingRows
// calls this after an index hit too, because the index settles only the one equality and the other
// terms still have to hold.
bool RowFilter::accepts(const Table& t, const Row& row) const {
    if (none || !row.live ||
        (column && !matches(row.values[*column], t.columns[*column].type, value)))
        return false;
    for (const auto& term : terms) {
        const ColumnType& type = t.columns[term.column].type;
        if (term.digest) {
            // The comparison uses the type of the hash, not that of the column, since the hash of
            // the stored value is what the condition names.
            const Typed hash = hashBytes(*term.digest, {type, row.values[term.column]});
            if (!satisfies(hash.value, hash.type, term.op, term.value))
                return false;
        } else if (!satisfies(row.values[term.column], type, term.op, term.value)) {
            return false;
        }
    }
    return true;
}

// Resolves the column names, evaluates the compared values once and checks the types, so a wrong
// condition fails before a row is read or locked. Without a WHERE the filter lets every live row
// through.
RowFilter Executor::filter(const Table& t, const std::optional<Condition>& where,
                           const Params& params) {
    RowFilter f;
    if (!where)
        return f;
    auto add = [&](const Condition& c) {
        auto idx = t.column(c.column);
        if (!idx)
            throw errors::invalidColumn(c.column);
        Typed v = evaluate(c.value, params);
        if (c.digest) {
            Typed digest = evaluate(*c.digest, params);
            // Hashing a NULL of the column's type gives the result type for the check without
            // needing a row.
            const Typed hash = hashBytes(digest, {t.columns[*idx].type, Value::makeNull()});
            checkComparable(hash.type, v.type);
            f.terms.push_back({*idx, c.op, std::move(v), std::move(digest)});
            return;
        }
        checkComparable(t.columns[*idx].type, v.type);
        // The first equality can use the key's index; every other comparison is tested row by row.
        if (c.op == CompareOp::Equal && !f.column) {
            // For WHERE id = 5 AND n = 3 AND m > 1, the id test goes here and the tests on n and m
            // go to terms. The first equality takes this place whether or not its column is the
            // key; matchingRows finds that out.
            f.column = idx;
            f.value = std::move(v);
        } else {
            f.terms.push_back({*idx, c.op, std::move(v), std::nullopt});
        }
    };
    add(*where);
    for (const auto& c : where->andAlso)
        add(c);
    return f;
}

// Returns row positions in ascending order. It takes the mutex itself, and the answer may be out
// of date once that is released, which is why changeRows tests each row again under its page lock.
std::vector<std::size_t> Executor::matchingRows(Table& t, const RowFilter& where) {
    std::vector<std::size_t> out;
    std::lock_guard lock(session_.database->mutex);
    if (where.column && t.keyColumn == static_cast<int>(*where.column)) {
        // When no index key can be made for the compared value, the full scan below decides
        // instead. With a key there is at most one candidate, and a miss in the index means no row
        // matches.
        if (auto key = indexKeyFor(t.columns[*where.column].type, where.value)) {
            auto it = t.keyIndex.find(*key);
            if (it != t.keyIndex.end() && where.accepts(t, t.rows[it->second]))
                out.push_back(it->second);
            return out;
        }
    }
    for (std::size_t i = 0; i < t.rows.size(); ++i)
        if (where.accepts(t, t.rows[i]))
            out.push_back(i);
    return out;
}

// casts and digests run parallel to columns, and an empty entry means the stored value is returned
// as it is. The row is part of the table, so the caller has to hold the database mutex; the
// returned values are the caller's own.
std::vector<Value> CursorPlan::valuesOf(const Row& row) const {
    std::vector<Value> values;
    values.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Value& v = row.values[columns[i]];
        const ColumnType& type = table->columns[columns[i]].type;
        if (i < digests.size() && digests[i])
            values.push_back(hashBytes(*digests[i], {type, v}).value);
        else if (i < casts.size() && casts[i])
            values.push_back(convertExplicitly({type, v}, *casts[i]).value);
        else
            values.push_back(v);
    }
    return values;
}

namespace {

// The stand-in scans rows in the order they were stored, so it sorts nothing: it takes ORDER BY
// an integer column only when the rows already are in that order (as the tests insert them).
void requireStoredOrder(const Table& t, const std::u16string& column) {
    const auto idx = t.column(column);
    if (!idx)
        throw errors::invalidColumn(column);
    if (!isInteger(t.columns[*idx].type.type))
        throw SqlError(40000, 1, 16, u"The stand-in takes ORDER BY an integer column only.");
    std::optional<std::int64_t> last;
    for (const Row& r : t.rows) {
        const Value& v = r.values[*idx];
        // Equal neighbours are fine: 1, 2, 2, 5 passes, while 1, 3, 2 fails at the 2. A NULL fails
        // wherever it stands.
        if (v.null || (last && v.i < *last))
            throw SqlError(40000, 1, 16,
                           u"The stand-in takes ORDER BY only of rows stored in that order.");
        last = v.i;
    }
}

} // namespace

// Turns the SELECT list into column positions with an optional cast or hash for each, plus the
// result description and the row filter. It takes no page lock; select, keyset and fetch do that
// when they use the plan.
CursorPlan Executor::plan(const Select& s, const Params& params) {
    CursorPlan p;
    p.table = table(*s.table);
    const Table& t = *p.table;
    for (const auto& item : s.items) {
        if (item.kind == SelectItem::Kind::Star) {
            for (std::size_t i = 0; i < t.columns.size(); ++i)
                p.columns.push_back(i);
            continue;
        }
        // A column, a column cast to another type, or the HASHBYTES of a column.
        const Expr& e = item.expr;
        const bool cast = e.kind == Expr::Kind::Convert && e.args.size() == 1 &&
                          e.args[0].kind == Expr::Kind::Column;
        const bool hashed = e.kind == Expr::Kind::Function && e.name == u"HASHBYTES" &&
                            e.args.size() == 2 && e.args[1].kind == Expr::Kind::Column;
        // Looks through a cast or a HASHBYTES call to the column inside. Anything that doesn't
        // come down to a column is refused just below, and so is an aggregate mixed into a list of
        // plain columns.
        const Expr& column = cast ? e.args[0] : hashed ? e.args[1] : e;
        if (item.kind == SelectItem::Kind::CountStar || item.kind == SelectItem::Kind::Aggregate ||
            column.kind != Expr::Kind::Column)
            throw errors::syntax(e.text.empty() ? u"(" : e.text);
        auto idx = t.column(column.name);
        if (!idx)
            throw errors::invalidColumn(column.name);
        if (cast) {
            // casts grows only when a cast turns up, so it is padded first. For the list a,
            // CAST(b), columns holds one entry here, casts is filled to one empty entry, and the
            // cast lands at index 1 beside b.
            p.casts.resize(p.columns.size());
            p.casts.push_back(e.target);
        }
        p.columns.push_back(*idx);
        // Resized after the column was added, so that back() below is the entry of this very
        // column.
        p.digests.resize(p.columns.size());
        if (hashed) {
            Typed digest = evaluate(e.args[0], params);
            // The argument's type is checked here, as SQL Server does when it compiles.
            static_cast<void>(hashBytes(digest, {t.columns[*idx].type, Value::makeNull()}));
            p.digests.back() = std::move(digest);
        }
    }
    // Pads both lists to full length, so the loop below can index them without a bounds test.
    p.casts.resize(p.columns.size());
    p.digests.resize(p.columns.size());
    for (std::size_t i = 0; i < p.columns.size(); ++i) {
        const ColumnDef& c = t.columns[p.columns[i]];
        const auto& alias = i < s.items.size() ? s.items[i].alias : std::u16string();
        if (p.digests[i]) {
            // A hash is described as a nullable VARBINARY(8000) whatever the algorithm, and its
            // name is the alias alone, which may be empty.
            p.result.push_back({alias, {SqlType::VarBinary, 8000}, true, t.name, false});
            continue;
        }
        // A cast column has no name of its own, as on SQL Server.
        const std::u16string name = !alias.empty() ? alias : p.casts[i] ? u"" : c.name;
        // A cast column is reported as nullable even when the stored column isn't.
        p.result.push_back(
            {name, p.casts[i].value_or(c.type), p.casts[i] || c.nullable, t.name, false});
    }
    p.where = filter(t, s.where, params);
    if (!s.orderBy.empty()) {
        std::lock_guard lock(session_.database->mutex);
        requireStoredOrder(t, s.orderBy);
    }
    if (s.top && *s.top != 0)
        throw SqlError(40000, 1, 16, u"The stand-in takes TOP (0) only.");
    // The check above leaves 0 as the only possible TOP value, so having one at all means no rows.
    // The columns are still described, and the scans stop before they take a page lock.
    p.where.none = s.top.has_value();
    return p;
}

// Picks one of four ways: scalars without a table, a list of aggregates, a lone COUNT(*), or a
// scan that sends each row as it is found. The scan keeps no list of rows, so it also meets rows
// that are appended while it runs.
void Executor::select(const Select& s, const Params& params) {
    if (!s.table) {
        selectScalars(s, params);
        return;
    }
    // True only if the list isn't empty and every item is an aggregate. A mixed list goes on to
    // plan, which rejects it as a syntax error.
    bool aggregates = !s.items.empty();
    for (const auto& item : s.items)
        aggregates = aggregates && (item.kind == SelectItem::Kind::Aggregate ||
                                    item.kind == SelectItem::Kind::CountStar);
    if (aggregates && !(s.items.size() == 1 && s.items[0].kind == SelectItem::Kind::CountStar)) {
        selectAggregates(s, params);
        return;
    }
    bool count = s.items.size() == 1 && s.items[0].kind == SelectItem::Kind::CountStar;
    CursorPlan p;
    if (count) {
        Select all = s;
        // plan doesn't accept COUNT(*), so a star takes its place. Only the table and the filter
        // of that plan matter here, and keyset does the counting under page locks.
        all.items = {SelectItem{SelectItem::Kind::Star, {}, {}, {}}};
        p = plan(all, params);
        auto rows = keyset(p);
        sink_.columns({{s.items[0].alias, {SqlType::Int, 0}, true, {}, false}});
        sink_.row({Value::makeInt(static_cast<std::int64_t>(rows.size()))});
        sink_.done(kCmdSelect, true, 1);
        return;
    }
    p = plan(s, params);
    Table& t = *p.table;
    // The columns go out before the first page lock, so a lock timeout during the scan reaches the
    // client after the column description.
    sink_.columns(p.result);
    std::uint64_t sent = 0;
    std::optional<LockManager::Page> held;
    // Tells releaseShared whether the held page gave a row to the result, which decides whether a
    // repeatable read transaction keeps it.
    bool sentFromHeld = false;
    auto releaseHeld = [&] {
        if (held)
            releaseShared(*held, sentFromHeld);
        held.reset();
        sentFromHeld = false;
    };
    try {
        for (std::size_t i = 0; !p.where.none; ++i) {
            {
                std::lock_guard lock(session_.database->mutex);
                if (i >= t.rows.size())
                    break;
            }
            // The page of the row being sent stays share-locked until the scan moves past it, also
            // while the client isn't reading and the row can't be sent.
            auto page = pageOf(t, i);
            // The old page is released before the wait for the next one. With 2 rows per page,
            // rows 0 and 1 share one lock, and row 2 lets page 0 go and then asks for page 1.
            if (!held || *held != page) {
                releaseHeld();
                session_.database->locks.acquire(session_.id, page, LockManager::Mode::Shared,
                                                 session_.lockTimeout, poll_);
                held = page;
            }
            std::vector<Value> values;
            {
                // The values are copied under the mutex, because an insert by another session may
                // reallocate t.rows. No reference to the row may leave this block, and the sink is
                // written without the mutex so a slow client doesn't block everyone.
                std::lock_guard lock(session_.database->mutex);
                const Row& r = t.rows[i];
                if (!p.where.accepts(t, r))
                    continue;
                values = p.valuesOf(r);
            }
            sentFromHeld = true;
            applyTextSize(p.result, values);
            sink_.row(values);
            ++sent;
        }
    } catch (...) {
        releaseHeld();
        throw;
    }
    releaseHeld();
    sink_.done(kCmdSelect, true, sent);
}

// COUNT(*), COUNT_BIG(*), COUNT_BIG(column), MIN(column) and MAX(column) over the rows the WHERE
// accepts; MIN and MAX of no row (or of NULLs only) are NULL.
void Executor::selectAggregates(const Select& s, const Params& params) {
    Select all = s;
    all.items = {SelectItem{SelectItem::Kind::Star, {}, {}, {}}};
    CursorPlan p = plan(all, params);
    const Table& t = *p.table;
    // Positions are enough here, because a delete only marks its row and doesn't shift the others.
    // The values themselves are read further down under the mutex.
    const auto rows = keyset(p);
    std::vector<ResultColumn> columns;
    std::vector<Value> values;
    for (const auto& item : s.items) {
        // COUNT_BIG(*) arrives as an aggregate over a literal with empty text. It counts rows like
        // COUNT(*) but is returned as BIGINT instead of INT.
        const bool star = item.kind == SelectItem::Kind::CountStar ||
                          (item.aggregate == u"COUNT_BIG" &&
                           item.expr.kind == Expr::Kind::Literal && item.expr.text.empty());
        if (star) {
            const bool big = item.kind == SelectItem::Kind::Aggregate;
            columns.push_back(
                {item.alias, {big ? SqlType::BigInt : SqlType::Int, 0}, true, {}, false});
            values.push_back(Value::makeInt(static_cast<std::int64_t>(rows.size())));
            continue;
        }
        if (item.expr.kind != Expr::Kind::Column)
            throw errors::syntax(item.expr.text);
        auto idx = t.column(item.expr.name);
        if (!idx)
            throw errors::invalidColumn(item.expr.name);
        if (item.aggregate == u"COUNT_BIG") { // the rows whose value is not NULL
            std::int64_t n = 0;
            std::lock_guard lock(session_.database->mutex);
            for (std::size_t r : rows)
                n += t.rows[r].values[*idx].null ? 0 : 1;
            columns.push_back({item.alias, {SqlType::BigInt, 0}, true, {}, false});
            values.push_back(Value::makeInt(n));
            continue;
        }
        const ColumnType& type = t.columns[*idx].type;
        const bool wantMax = item.aggregate == u"MAX";
        Value best = Value::makeNull();
        std::lock_guard lock(session_.database->mutex);
        for (std::size_t r : rows) {
            const Value& v = t.rows[r].values[*idx];
            if (v.null)
                continue;
            // The first value that isn't NULL is given an order that makes it win, as there is
            // nothing to compare it with. MAX over 3, NULL, 7 takes 3, skips the NULL, then
            // replaces 3 by 7. A pair without an order leaves best as it is.
            const auto order = best.null ? std::optional<int>(wantMax ? 1 : -1)
                                         : compareOrdered(v, type, {type, best});
            if (order && (wantMax ? *order > 0 : *order < 0))
                best = v;
        }
        columns.push_back({item.alias, type, true, {}, false});
        values.push_back(best);
    }
    sink_.columns(columns);
    sink_.row(values);
    sink_.done(kCmdSelect, true, 1);
}

void Executor::selectScalars(const Select& s, const Params& params) {
    auto [cols, row] = scalars(s, params);
    sink_.columns(cols);
    sink_.row(row);
    sink_.done(kCmdSelect, true, 1);
}

// Builds the single row of a SELECT without a table and returns it instead of sending it, so the
// result can be had without writing to the sink. A star or a WHERE has nothing to refer to here
// and is a syntax error.
std::pair<std::vector<ResultColumn>, std::vector<Value>> Executor::scalars(const Select& s,
                                                                           const Params& params) {
    std::vector<ResultColumn> cols;
    std::vector<Value> row;
    for (const auto& item : s.items) {
        if (item.kind != SelectItem::Kind::Expression)
            throw errors::syntax(u"*");
        if (s.where)
            throw errors::syntax(u"WHERE");
        Typed v = evaluate(item.expr, params);
        ColumnType type = v.type;
        // An empty value can carry a declared length of 0, and the column is then described with
        // length 1.
        if ((type.type == SqlType::NVarChar || type.type == SqlType::VarChar ||
             type.type == SqlType::VarBinary) &&
            type.length == 0)
            type.length = 1;
        cols.push_back({item.alias, type, true, {}, false});
        row.push_back(v.value);
    }
    return {cols, row};
}

// The SET values are evaluated once, before any row is looked at, so each changed row gets the
// same ones. Names, types and the filter are checked before updateFaults, so a statement refused
// there doesn't count as an update.
void Executor::update(const Update& s, const Params& params) {
    if (s.from) {
        updateFrom(s, params);
        return;
    }
    auto t = table(s.table);
    std::vector<std::pair<std::size_t, Typed>> sets;
    for (const auto& [name, expr] : s.sets) {
        auto idx = t->column(name);
        if (!idx)
            throw errors::invalidColumn(name);
        if (expr.kind == Expr::Kind::Column)
            throw errors::syntax(expr.text); // column = column isn't needed here
        Typed v = evaluate(expr, params);
        checkAssignable(v.type, t->columns[*idx].type);
        sets.emplace_back(*idx, v);
    }
    const RowFilter where = filter(*t, s.where, params);
    updateFaults();

    // Each value is converted to its column's type once, ahead of the row lock, so a conversion
    // error leaves no row changed.
    std::vector<Value> newValues;
    for (const auto& [idx, v] : sets)
        newValues.push_back(assign(v, t->columns[idx], qualified(*t), false));
    const std::uint64_t changed = changeRows(t, where, [&](std::size_t r, Row& row) {
        for (std::size_t k = 0; k < sets.size(); ++k) {
            std::size_t c = sets[k].first;
            if (t->keyColumn == static_cast<int>(c)) {
                const auto& type = t->columns[c].type;
                auto oldKey = indexKey(type, row.values[c]);
                auto newKey = indexKey(type, newValues[k]);
                // An unchanged key is skipped, otherwise SET id = 1 on the row with id 1 would
                // collide with itself. If an update gives two rows the key 9, the second one fails
                // here and changeUnder puts the first one back.
                if (oldKey != newKey) {
                    if (t->keyIndex.count(newKey))
                        throw errors::duplicateKey(t->name, displayText({type, newValues[k]}));
                    // The duplicate check has to come before this: once the old key is erased, the
                    // index no longer leads to the row.
                    t->keyIndex.erase(oldKey);
                    t->keyIndex[newKey] = r;
                }
            }
            row.values[c] = newValues[k];
        }
    });
    sink_.done(kCmdUpdate, true, changed);
}

// Applies the configured faults in a fixed order: update point, stall, drop, info message.
// session_.updates is still the number of earlier updates here, so the session's first update is
// number 0. It also counts updates that turn out to match no row.
void Executor::updateFaults() {
    server_.faults.updatePoint();
    if (const int stallAt = server_.faults.stallAtUpdate.load();
        stallAt >= 0 && session_.updates == stallAt)
        stallWhile(server_.faults, server_.faults.stallAtUpdate, stallAt, poll_);
    int dropAfter = server_.faults.dropAfterUpdates.load();
    // With a value of 2, updates 0 and 1 pass and the third one ends the session; a negative value
    // switches this off. Unlike the stall and the message, which fit one number exactly, the drop
    // applies from that number on.
    if (dropAfter >= 0 && session_.updates >= dropAfter)
        throw DropSession{};
    if (session_.updates == server_.faults.infoAtUpdate.load())
        sink_.info(u"The row was audited.");
    ++session_.updates;
}

// The rows `where` picks, each page locked exclusively; `change` sees each row that still matches
// once its lock is held (it may have changed while the statement waited), its old value kept for a
// rollback. Returns how many rows it changed.
std::uint64_t Executor::changeRows(const std::shared_ptr<Table>& t, const RowFilter& where,
                                   const std::function<void(std::size_t, Row&)>& change) {
    auto rows = matchingRows(*t, where);
    // Comes before the locks, so that the end of the statement leaves them to the new implicit
    // transaction.
    beginImplicit();
    std::vector<LockManager::Page> pages = lockPagesExclusive(*t, rows);
    return changeUnder(pages, [&] {
        std::uint64_t changed = 0;
        // The mutex is taken inside the work, so an exception frees it on the way out, before
        // changeUnder starts to roll back.
        std::lock_guard lock(session_.database->mutex);
        for (std::size_t r : rows) {
            Row& row = t->rows[r];
            if (!where.accepts(*t, row))
                continue;
            // The copy is stored before change runs, so a row that fails halfway through its
            // change is restored as well.
            session_.undo.push_back({t, r, row});
            change(r, row);
            ++changed;
        }
        return changed;
    });
}

// Runs work on pages the caller has already locked, and either keeps all of its changes or none.
// The pages are released here in both cases, unless a transaction is open.
std::uint64_t Executor::changeUnder(const std::vector<LockManager::Page>& pages,
                                    const std::function<std::uint64_t()>& work) {
    const std::size_t mark = session_.undo.size(); // a failure undoes the rows changed before it
    std::uint64_t changed = 0;
    try {
        changed = work();
    } catch (...) {
        // The rows are put back while the pages are still locked. In the reverse order another
        // session could read the changes that are about to vanish. Entries older than mark belong
        // to earlier statements and stay.
        rollbackTo(session_, mark);
        statementEnd(pages);
        throw;
    }
    // Outside a transaction nothing can be rolled back any more, so this statement's entries are
    // dropped. Inside one they stay for a later ROLLBACK.
    if (session_.tranCount == 0)
        session_.undo.resize(mark);
    autocommit(pages, changed > 0);
    return changed;
}

// Each page of the rows once; on a lock that fails, the pages taken so far are let go.
std::vector<LockManager::Page> Executor::lockPagesExclusive(const Table& t,
                                                            const std::vector<std::size_t>& rows) {
    std::vector<LockManager::Page> pages;
    for (std::size_t r : rows) {
        auto p = pageOf(t, r);
        // Rows 1, 3 and 6 with 4 rows per page need pages 0 and 1, each requested once. The list
        // also serves for the release, so it must hold a page only after its lock was granted.
        if (std::find(pages.begin(), pages.end(), p) != pages.end())
            continue;
        try {
            lockPage(t, r, LockManager::Mode::Exclusive);
        } catch (...) {
            statementEnd(pages);
            throw;
        }
        pages.push_back(p);
    }
    return pages;
}

// A deleted row keeps its slot and is only marked, so the positions of the other rows stay valid.
// Its key leaves the index, which lets the same key be inserted again as a new row.
void Executor::remove(const Delete& s, const Params& params) {
    auto t = table(s.table);
    const RowFilter where = filter(*t, s.where, params);
    const std::uint64_t removed = changeRows(t, where, [&](std::size_t, Row& row) {
        if (t->keyColumn >= 0)
            t->keyIndex.erase(indexKey(t->columns[static_cast<std::size_t>(t->keyColumn)].type,
                                       row.values[static_cast<std::size_t>(t->keyColumn)]));
        row.live = false;
    });
    sink_.done(kCmdDelete, true, removed);
}

// Option names and the text after TRANSACTION are compared exactly in upper case, while ON is
// matched in any case and every other value means off. A number that can't be parsed makes
// std::stoll throw.
void Executor::setOption(const SetOption& s) {
    if (s.option == u"LOCK_TIMEOUT") {
        session_.lockTimeout = std::chrono::milliseconds(std::stoll(toUtf8(s.value)));
    } else if (s.option == u"TEXTSIZE") {
        long long n = std::stoll(toUtf8(s.value));
        // A negative size restores the default in the same way.
        session_.textSize = n > 0 ? n : server_.config.defaultTextSize; // 0 restores the default
    } else if (s.option == u"TRANSACTION" && s.rest.starts_with(u"LEVEL ")) {
        // REPEATABLE READ and SERIALIZABLE keep what a transaction read share-locked until it ends.
        session_.holdsSharedLocks =
            s.rest == u"LEVEL REPEATABLE READ" || s.rest == u"LEVEL SERIALIZABLE";
    } else if (s.option == u"IMPLICIT_TRANSACTIONS") {
        session_.implicitTransactions = equalsNoCase(s.value, u"ON");
    } else if (s.option == u"XACT_ABORT") {
        session_.xactAbort = equalsNoCase(s.value, u"ON");
    }
    // Every other option is accepted and has no effect here.
}

// Cuts long values to the session's text size, counted in bytes. Only LOB and MAX columns are
// affected, so an ordinary NVARCHAR(100) is sent whole. A size of 0 or less means no limit.
void Executor::applyTextSize(const std::vector<ResultColumn>& columns,
                             std::vector<Value>& values) const {
    if (session_.textSize <= 0)
        return;
    const auto limit = static_cast<std::size_t>(session_.textSize);
    for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i) {
        const ColumnType& t = columns[i].type;
        if (!(isLob(t.type) || isMax(t)) || values[i].null || values[i].data().size() <= limit)
            continue;
        // Unicode text takes two bytes per unit, so the limit is rounded down to an even number: a
        // limit of 5 keeps 4 bytes, not two units and half of a third.
        std::size_t keep = isUnicode(t.type) ? limit / 2 * 2 : limit;
        values[i] = Value::makeBytes(values[i].data().substr(0, keep));
    }
}

// An unknown name throws before anything changes, so the session stays in its current database.
void Executor::use(const Use& s) {
    Database* db = server_.database(s.database);
    if (!db)
        throw errors::unknownDatabase(s.database);
    std::u16string from = session_.database->name;
    // Locks belong to a database, and later releases go through session_.database. Whatever is
    // still held in the old one has to go before the switch, or it couldn't be reached from here
    // any more.
    session_.database->locks.releaseAll(session_.id);
    session_.database = db;
    sink_.databaseChanged(from, db->name);
}

void Executor::endTransaction(bool commit) {
    // The qualification is needed, because the plain name would find this member function instead
    // of the free one.
    standin::endTransaction(server_, session_, commit);
}

// Transactions nest by count only. BEGIN, BEGIN, COMMIT, COMMIT takes tranCount through 1, 2, 1,
// 0, and only the first BEGIN and the last COMMIT are announced. ROLLBACK ends the whole
// transaction at any depth.
void Executor::transaction(const Transaction& s) {
    switch (s.kind) {
    case Transaction::Kind::Begin:
        if (session_.tranCount++ == 0) {
            ++session_.transactionDescriptor;
            sink_.transactionChanged(8, session_.transactionDescriptor);
        }
        return;
    case Transaction::Kind::Commit:
        if (session_.tranCount == 0)
            throw errors::noOpenTransaction(true);
        if (--session_.tranCount == 0) {
            // tranCount is already 0 at this point, whereas on the ROLLBACK path endTransaction is
            // called with the count still above 0.
            endTransaction(true);
            sink_.transactionChanged(9, session_.transactionDescriptor);
        }
        return;
    case Transaction::Kind::Rollback:
        if (session_.tranCount == 0)
            throw errors::noOpenTransaction(false);
        endTransaction(false);
        sink_.transactionChanged(10, session_.transactionDescriptor);
        return;
    }
}

// Collects the positions of matching rows from row from on, page by page under shared locks. Given
// beyond, it stops after that many matches behind after; without it, the scan runs to the end of
// the table.
std::vector<std::size_t> Executor::keyset(const CursorPlan& p, std::size_t from,
                                          std::optional<std::size_t> after,
                                          std::optional<std::size_t> beyond) {
    if (p.where.none)
        return {}; // no row, so no lock
    Table& t = *p.table;
    const auto perPage = static_cast<std::size_t>(std::max(1, server_.config.rowsPerPage));
    std::vector<std::size_t> out;
    std::size_t found = 0; // rows after `after`
    auto enough = [&] { return beyond && found >= *beyond; };
    // Starts at the beginning of the page that holds from: with from 10 and 4 rows per page, first
    // is 8, and the inner loop skips ahead to row 10.
    for (std::size_t first = from - from % perPage; !enough(); first += perPage) {
        {
            std::lock_guard lock(session_.database->mutex);
            if (first >= t.rows.size())
                break;
        }
        auto page = pageOf(t, first);
        session_.database->locks.acquire(session_.id, page, LockManager::Mode::Shared,
                                         session_.lockTimeout, poll_);
        const std::size_t before = out.size();
        try {
            std::lock_guard lock(session_.database->mutex);
            // The table size is read again here, since the wait for the page lock ran without the
            // mutex and rows may have been added.
            for (std::size_t i = std::max(first, from);
                 i < std::min(first + perPage, t.rows.size()) && !enough(); ++i) {
                if (p.where.accepts(t, t.rows[i])) {
                    out.push_back(i);
                    // Matches up to after are returned but not counted. With after 5 and beyond 2,
                    // matches at 3, 5, 7 and 9 are all returned, and the scan stops after 9.
                    if (!after || i > *after)
                        ++found;
                }
            }
        } catch (...) {
            releaseShared(page, false);
            throw;
        }
        // The page counts as read only if it added a row to out, so a repeatable read transaction
        // doesn't keep pages on which nothing matched.
        releaseShared(page, out.size() > before);
    }
    return out;
}

// Reads one row as it is now, not as it was when its position was collected. A row deleted since
// then gives an empty result. The filter isn't applied again, and row has to be a position that
// exists in the table.
std::optional<std::vector<Value>> Executor::fetch(const CursorPlan& p, std::size_t row) {
    Table& t = *p.table;
    auto page = pageOf(t, row);
    session_.database->locks.acquire(session_.id, page, LockManager::Mode::Shared,
                                     session_.lockTimeout, poll_);
    std::optional<std::vector<Value>> out;
    {
        std::lock_guard lock(session_.database->mutex);
        const Row& r = t.rows[row];
        if (r.live)
            out = p.valuesOf(r);
    }
    releaseShared(page);
    return out;
}

} // namespace standin
