// UPDATE t SET t.c = v.c FROM T AS t JOIN (VALUES (...), ...) AS v(k, c) ON t.k = v.k [AND ...]:
// many rows in one statement, all or none of them.
#include "Convert.h"
#include "Executor.h"
#include "HashBytes.h"
#include "ServerState.h"
#include "SqlError.h"
#include "Text.h"
#include "Transactions.h"

#include <algorithm>

namespace standin {

namespace {

// An expression of the statement with its columns resolved: the target row's, the VALUES row's,
// or a value computed once (literals, parameters, variables).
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

class Binder {
  public:
    Binder(const Table& table, const JoinedValues& join, std::function<Typed(const Expr&)> evaluate)
        : table_(table), join_(join), evaluate_(std::move(evaluate)) {}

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
        std::optional<std::size_t> inValues;
        for (std::size_t i = 0; i < join_.valuesColumns.size(); ++i)
            if (equalsNoCase(join_.valuesColumns[i], e.name))
                inValues = i;
        const std::optional<std::size_t> inTarget = table_.column(e.name);
        auto values = [&] {
            if (!inValues)
                throw errors::invalidColumn(e.name);
            return Bound{Bound::Kind::Values, *inValues, {}, {}, {}};
        };
        auto target = [&] {
            if (!inTarget)
                throw errors::invalidColumn(e.name);
            return Bound{Bound::Kind::Target, *inTarget, {}, {}, {}};
        };
        if (!e.qualifier.empty()) {
            if (equalsNoCase(e.qualifier, join_.valuesAlias))
                return values();
            if (equalsNoCase(e.qualifier, join_.alias.empty() ? join_.table : join_.alias))
                return target();
            throw errors::unboundIdentifier(e.qualifier, e.name);
        }
        if (inValues && inTarget)
            throw errors::ambiguousColumn(e.name);
        return inValues ? values() : target();
    }

    const Table& table_;
    const JoinedValues& join_;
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

void Executor::updateFrom(const Update& s, const Params& params) {
    const JoinedValues& join = *s.from;
    if (!equalsNoCase(s.table, join.alias) && !equalsNoCase(s.table, join.table))
        throw errors::invalidObject(s.table);
    auto t = table(join.table);
    const Binder binder(*t, join, [&](const Expr& e) { return evaluate(e, params); });

    // The VALUES rows, computed once.
    std::vector<std::vector<Typed>> values;
    for (const auto& row : join.rows) {
        if (!values.empty() && row.size() != values.front().size())
            throw SqlError(10709, 1, 16,
                           u"The number of columns for each row in a table value constructor must "
                           u"be the same.");
        if (row.size() != join.valuesColumns.size())
            throw SqlError(row.size() > join.valuesColumns.size() ? 8158 : 8159, 1, 16,
                           u"'" + join.valuesAlias + u"' has " +
                               (row.size() > join.valuesColumns.size() ? u"more" : u"fewer") +
                               u" columns than were specified in the column list.");
        std::vector<Typed> computed;
        for (const auto& e : row)
            computed.push_back(evaluate(e, params));
        values.push_back(std::move(computed));
    }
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
    const std::size_t mark = session_.undo.size();
    std::uint64_t changed = 0;
    try {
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
            ++changed;
        }
    } catch (...) {
        rollbackTo(session_, mark);
        statementEnd(pages);
        throw;
    }
    if (session_.tranCount == 0)
        session_.undo.resize(mark);
    autocommit(pages, changed > 0);
    sink_.done(0xC5, true, changed); // UPDATE
}

} // namespace standin
