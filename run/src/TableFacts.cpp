/*
 * Counts a table's rows and finds its key's bounds, each function with one aggregate query of its
 * own.
 */
#include "run/TableFacts.h"

#include "data/Query.h"

namespace quillmark::run {

namespace {

std::optional<std::int64_t> integerOrNull(data::Field& field) {
    if (field.isNull())
        return std::nullopt;
    return field.asBigInteger();
}

} // namespace

std::int64_t countRows(data::Connection& connection, const TableNames& names) {
    data::Query query(connection);
    query.setSql(u"SELECT COUNT_BIG(*) FROM " + tableSql(names));
    query.open();
    // An aggregate without GROUP BY gives exactly one row, even for an empty table, so eof is not
    // asked.
    const std::int64_t rows = query.field(0).asBigInteger();
    query.close();
    return rows;
}

TableFacts keyFacts(data::Connection& connection, const TableNames& names) {
    const std::u16string key = delimited(names.key);
    data::Query query(connection);
    // COUNT_BIG of the key skips NULL keys, as MIN and MAX do; with no other key both bounds are
    // NULL, and splitKeys answers such bounds with one range without ends.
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

} // namespace quillmark::run
