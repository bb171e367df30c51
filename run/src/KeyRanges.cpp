#include "run/KeyRanges.h"

#include "convert/AsciiText.h"
#include "data/Query.h"

#include <algorithm>

namespace quillmark::run {

namespace {

std::optional<std::int64_t> integerOrNull(data::Field& field) {
    if (field.isNull())
        return std::nullopt;
    return field.asBigInteger();
}

} // namespace

std::string KeyRange::text() const {
    return "[" + (from ? std::to_string(*from) : std::string("...")) + ", " +
           (to ? std::to_string(*to) : std::string("...")) + ")";
}

std::u16string selectSql(const TableNames& names, const KeyRange& range, bool ordered,
                         bool guarded) {
    std::u16string sql = selectSql(names, guarded);
    const std::u16string key = delimited(names.key);
    if (range.from)
        sql += u" WHERE " + key + u" >= " + convert::widen(std::to_string(*range.from));
    if (range.to)
        sql += (range.from ? u" AND " : u" WHERE ") + key + u" < " +
               convert::widen(std::to_string(*range.to));
    if (ordered)
        sql += u" ORDER BY " + key;
    return sql;
}

std::int64_t countRows(data::Connection& connection, const TableNames& names) {
    data::Query query(connection);
    query.setSql(u"SELECT COUNT_BIG(*) FROM " + tableSql(names));
    query.open();
    const std::int64_t rows = query.field(0).asBigInteger();
    query.close();
    return rows;
}

TableFacts keyFacts(data::Connection& connection, const TableNames& names) {
    const std::u16string key = delimited(names.key);
    data::Query query(connection);
    query.setSql(u"SELECT COUNT_BIG(*), COUNT_BIG(" + key + u"), MIN(" + key + u"), MAX(" + key +
                 u") FROM " + tableSql(names));
    query.open();
    TableFacts facts;
    facts.rows = query.field(0).asBigInteger();
    facts.rowsWithKey = query.field(1).asBigInteger();
    facts.minKey = integerOrNull(query.field(2));
    facts.maxKey = integerOrNull(query.field(3));
    query.close();
    return facts;
}

std::vector<KeyRange> splitKeys(std::optional<std::int64_t> minKey,
                                std::optional<std::int64_t> maxKey, unsigned parts) {
    if (!minKey || !maxKey || parts <= 1)
        return {KeyRange{}};
    // In unsigned arithmetic, so that the span of the widest keys does not overflow.
    const std::uint64_t span =
        static_cast<std::uint64_t>(*maxKey) - static_cast<std::uint64_t>(*minKey) + 1;
    const std::uint64_t count = span == 0 ? parts : std::min<std::uint64_t>(parts, span);
    const std::uint64_t width =
        span == 0 ? (~std::uint64_t{0} / count) + 1 : (span + count - 1) / count;
    std::vector<KeyRange> ranges;
    for (std::uint64_t i = 0; i < count; ++i) {
        KeyRange r;
        if (i > 0)
            r.from = static_cast<std::int64_t>(static_cast<std::uint64_t>(*minKey) + i * width);
        if (i + 1 < count)
            r.to = static_cast<std::int64_t>(static_cast<std::uint64_t>(*minKey) + (i + 1) * width);
        if (r.from && r.to && *r.from >= *r.to)
            break;
        if (r.from && *r.from > *maxKey)
            break;
        ranges.push_back(r);
    }
    ranges.back().to.reset();
    return ranges;
}

} // namespace quillmark::run
