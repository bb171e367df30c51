// UPDATE t SET t.c = v.c FROM T AS t JOIN (VALUES (...), ...) AS v(k, c) ON t.k = v.k [AND ...],
// or joined to another table: many rows in one statement, all or none of them.
#include "Executor.h"
#include "HashBytes.h"
#include "ServerState.h"
#include "SqlError.h"
#include "Text.h"
#include "Transactions.h"
#include "TypeConversion.h"

#include <algorithm>

namespace standin {

namespace {

// An expression of the statement with its columns resolved: the target row's, the source row's
// (VALUES or the other table), or a value computed once (literals, parameters, variables).
struct Bound {
    enum class Kind { Target, Values, Constant, Convert, Hash } kind = Kind::Constant;
    std::size_t column = 0;
    Typed constant;
    ColumnType target; // Convert
    std::vector<Bound> args;

    bool readsTarget() const {
        return kind == Kind::Target || std::any_of(args.begin(), args.end(),
                                                   [](const Bound& b) { return b.readsTarget(); });
    }
};

// A side's name in the statement: its alias, else its table's name.
const std::u16string& nameOf(const JoinSource& j) {
    return j.alias.empty() ? j.table : j.alias;
}

class Binder {
  public:
    Binder(const Table& table, const std::u16string& targetName, const std::u16string& sourceName,
           const std::vector<std::u16string>& sourceColumns,
           std::function<Typed(const Expr&)> evaluate)
        : table_(table), targetName_(targetName), sourceName_(sourceName),
          sourceColumns_(sourceColumns), evaluate_(std::move(evaluate)) {}

    Bound bind(const Expr& e) const {
        Bound b;
        if (e.kind == Expr::Kind::Column)
            return column(e);
        if (e.kind == Expr::Kind::Convert) {
            b.kind = Bound::Kind::Convert;
            b.target = e.target;
            b.args.push_back(bind(e.args.at(0)));
            return b;
        }
        if (e.kind == Expr::Kind::Function && e.name == u"HASHBYTES" && e.args.size() == 2) {
            b.kind = Bound::Kind::Hash;
            for (const auto& a : e.args)
                b.args.push_back(bind(a));
            return b;
        }
        b.constant = evaluate_(e);
        return b;
    }

  private:
    Bound column(const Expr& e) const {
        std::optional<std::size_t> inSource;
        for (std::size_t i = 0; i < sourceColumns_.size(); ++i)
            if (equalsNoCase(sourceColumns_[i], e.name))
                inSource = i;
        const std::optional<std::size_t> inTarget = table_.column(e.name);
        auto source = [&] {
            if (!inSource)
                throw errors::invalidColumn(e.name);
            return Bound{Bound::Kind::Values, *inSource, {}, {}, {}};
        };
        auto target = [&] {
            if (!inTarget)
                throw errors::invalidColumn(e.name);
            return Bound{Bound::Kind::Target, *inTarget, {}, {}, {}};
        };
        if (!e.qualifier.empty()) {
            if (equalsNoCase(e.qualifier, sourceName_))
                return source();
            if (equalsNoCase(e.qualifier, targetName_))
                return target();
            throw errors::unboundIdentifier(e.qualifier, e.name);
        }
        if (inSource && inTarget)
            throw errors::ambiguousColumn(e.name);
        return inSource ? source() : target();
    }

    const Table& table_;
    const std::u16string& targetName_;
    const std::u16string& sourceName_;
    const std::vector<std::u16string>& sourceColumns_;
    std::function<Typed(const Expr&)> evaluate_;
};

Typed valueOf(const Bound& b, const Table& t, const Row& target, const std::vector<Typed>& values) {
    switch (b.kind) {
    case Bound::Kind::Target:
        return {t.columns[b.column].type, target.values[b.column]};
    case Bound::Kind::Values:
        return values[b.column];
    case Bound::Kind::Constant:
        break;
    case Bound::Kind::Convert:
        return convertExplicitly(valueOf(b.args[0], t, target, values), b.target);
    case Bound::Kind::Hash:
        return hashBytes(valueOf(b.args[0], t, target, values),
                         valueOf(b.args[1], t, target, values));
    }
    return b.constant;
}

} // namespace

std::vector<std::vector<Typed>> Executor::sourceRows(const Table& t) {
    const auto perPage = static_cast<std::size_t>(std::max(1, server_.config.rowsPerPage));
    std::vector<std::vector<Typed>> out;
    for (std::size_t first = 0;; first += perPage) {
        {
            std::lock_guard lock(session_.database->mutex);
            if (first >= t.rows.size())
                break;
        }
        const auto page = pageOf(t, first);
        session_.database->locks.acquire(session_.id, page, LockManager::Mode::Shared,
                                         session_.lockTimeout, poll_);
        {
            std::lock_guard lock(session_.database->mutex);
            for (std::size_t i = first; i < std::min(first + perPage, t.rows.size()); ++i) {
                if (!t.rows[i].live)
                    continue;
                auto& row = out.emplace_back();
                for (std::size_t c = 0; c < t.columns.size(); ++c)
                    row.push_back({t.columns[c].type, t.rows[i].values[c]});
            }
        }
        session_.database->locks.release(session_.id, page, LockManager::Mode::Shared);
    }
    return out;
}

void Executor::updateFrom(const Update& s, const Params& params) {
    if (server_.faults.refuseUpdateFrom)
        throw errors::syntax(u"FROM");
    const UpdateJoin& join = *s.from;
    auto names = [&](const JoinSource& j) {
        return !j.table.empty() &&
               (equalsNoCase(s.table.name(), j.alias) || equalsNoCase(s.table.name(), j.table));
    };
    const bool leftIsTarget = names(join.left);
    if (!leftIsTarget && !names(join.right))
        throw errors::invalidObject(s.table.text());
    const JoinSource& target = leftIsTarget ? join.left : join.right;
    const JoinSource& source = leftIsTarget ? join.right : join.left;
    auto t = table(target.object);

    // The source's rows, computed (VALUES) or read (a table) once.
    std::vector<std::u16string> sourceColumns = source.columns;
    std::vector<std::vector<Typed>> values;
    if (source.table.empty()) {
        for (const auto& row : source.rows) {
            if (!values.empty() && row.size() != values.front().size())
                throw SqlError(10709, 1, 16,
                               u"The number of columns for each row in a table value constructor "
                               u"must be the same.");
            if (row.size() != sourceColumns.size())
                throw SqlError(row.size() > sourceColumns.size() ? 8158 : 8159, 1, 16,
                               u"'" + source.alias + u"' has " +
                                   (row.size() > sourceColumns.size() ? u"more" : u"fewer") +
                                   u" columns than were specified in the column list.");
            std::vector<Typed> computed;
            for (const auto& e : row)
                computed.push_back(evaluate(e, params));
            values.push_back(std::move(computed));
        }
    } else {
        auto from = table(source.object);
        for (const auto& c : from->columns)
            sourceColumns.push_back(c.name);
        values = sourceRows(*from);
    }
    const Binder binder(*t, nameOf(target), nameOf(source), sourceColumns,
                        [&](const Expr& e) { return evaluate(e, params); });

    std::vector<std::pair<std::size_t, Bound>> sets;
    for (const auto& [name, expr] : s.sets) {
        auto idx = t->column(name);
        if (!idx)
            throw errors::invalidColumn(name);
        if (t->keyColumn == static_cast<int>(*idx))
            throw errors::syntax(name); // a new key for many rows at once isn't needed here
        sets.emplace_back(*idx, binder.bind(expr));
    }
    std::vector<std::pair<Bound, Bound>> on;
    for (const auto& [left, right] : join.on)
        on.emplace_back(binder.bind(left), binder.bind(right));
    const RowFilter where = filter(*t, s.where, params);
    updateFaults();

    const Row none;
    auto joined = [&](const Row& row, const std::vector<Typed>& v) {
        if (!where.accepts(*t, row))
            return false;
        for (const auto& [left, right] : on) {
            const Typed a = valueOf(left, *t, row, v), b = valueOf(right, *t, row, v);
            checkComparable(a.type, b.type);
            if (!matches(a.value, a.type, b))
                return false;
        }
        return true;
    };
    // The key's index finds the row of each VALUES row when the join has "key = value".
    const Bound* keyOperand = nullptr;
    for (const auto& [left, right] : on) {
        auto isKey = [&](const Bound& b) {
            return b.kind == Bound::Kind::Target && static_cast<int>(b.column) == t->keyColumn;
        };
        if (isKey(left) && !right.readsTarget())
            keyOperand = &right;
        else if (isKey(right) && !left.readsTarget())
            keyOperand = &left;
    }

    // Each target row once, with the first VALUES row it joins.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    {
        std::lock_guard lock(session_.database->mutex);
        std::vector<bool> taken(t->rows.size(), false);
        auto take = [&](std::size_t r, std::size_t v) {
            if (taken[r] || !joined(t->rows[r], values[v]))
                return false;
            taken[r] = true;
            pairs.emplace_back(r, v);
            return true;
        };
        for (std::size_t v = 0; v < values.size(); ++v) {
            std::optional<std::string> key;
            if (keyOperand)
                key = indexKeyFor(t->columns[static_cast<std::size_t>(t->keyColumn)].type,
                                  valueOf(*keyOperand, *t, none, values[v]));
            if (key) {
                auto it = t->keyIndex.find(*key);
                if (it != t->keyIndex.end())
                    take(it->second, v);
                continue;
            }
            for (std::size_t r = 0; r < t->rows.size(); ++r)
                take(r, v);
        }
        std::sort(pairs.begin(), pairs.end());
    }

    beginImplicit();
    std::vector<std::size_t> rows;
    for (const auto& p : pairs)
        rows.push_back(p.first);
    const std::vector<LockManager::Page> pages = lockPagesExclusive(*t, rows);
    const std::uint64_t changed = changeUnder(pages, [&] {
        std::uint64_t rowsChanged = 0;
        std::lock_guard lock(session_.database->mutex);
        // Every new value first: a value that does not fit fails the statement before any row
        // changes. A row changed while the statement waited for its lock is joined again.
        std::vector<std::pair<std::size_t, std::vector<Value>>> changes;
        for (const auto& [r, v] : pairs) {
            const Row& row = t->rows[r];
            if (!joined(row, values[v]))
                continue;
            std::vector<Value> next;
            for (const auto& [c, value] : sets)
                next.push_back(assign(valueOf(value, *t, row, values[v]), t->columns[c],
                                      qualified(*t), false));
            changes.emplace_back(r, std::move(next));
        }
        for (auto& [r, next] : changes) {
            Row& row = t->rows[r];
            session_.undo.push_back({t, r, row});
            for (std::size_t k = 0; k < sets.size(); ++k)
                row.values[sets[k].first] = std::move(next[k]);
            ++rowsChanged;
        }
        return rowsChanged;
    });
    sink_.done(0xC5, true, changed); // UPDATE
}

} // namespace standin
