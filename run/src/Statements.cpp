/*
 * Builds the SQL text of a run without talking to the server. Names from TableNames go through
 * delimited; values stay ? markers, except the ends of a key range, which are written as numbers.
 * The guarded forms all take their hash from sourceHashSql, so the hash read and the hash compared
 * are computed alike.
 */
#include "run/Statements.h"

#include "text/AsciiText.h"

namespace quillmark::run {

std::u16string delimited(std::u16string_view name) {
    return text::enclosed(name, u'[', u']');
}

std::u16string tableSql(const TableNames& names) {
    if (names.schema.empty())
        return delimited(names.table);
    return delimited(names.schema) + u"." + delimited(names.table);
}

std::u16string sourceHashSql(const TableNames& names, std::u16string_view alias) {
    std::u16string column = delimited(names.source);
    if (!alias.empty())
        column = std::u16string(alias) + u"." + column;
    return u"HASHBYTES('SHA2_256', " + column + u")";
}

std::u16string selectSql(const TableNames& names, bool guarded) {
    // Verify.cpp inserts its target column by the length of "SELECT [key], [source]", so this
    // beginning must keep its exact form; rowByKeySql appends a WHERE, so none may be added here.
    return u"SELECT " + delimited(names.key) + u", " + delimited(names.source) +
           (guarded ? u", " + sourceHashSql(names) : std::u16string()) + u" FROM " +
           tableSql(names);
}

std::u16string selectSql(const TableNames& names, const KeyRange& range, bool ordered,
                         bool guarded) {
    std::u16string sql = selectSql(names, guarded);
    const std::u16string key = delimited(names.key);
    // Ends 5 and 9 give >= 5 AND < 9. A NULL key meets neither comparison, so its row is read only
    // where the range has no ends.
    if (range.from)
        sql += u" WHERE " + key + u" >= " + text::widen(std::to_string(*range.from));
    if (range.to)
        sql += (range.from ? u" AND " : u" WHERE ") + key + u" < " +
               text::widen(std::to_string(*range.to));
    if (ordered)
        sql += u" ORDER BY " + key;
    return sql;
}

std::u16string rowByKeySql(const TableNames& names, bool guarded) {
    return selectSql(names, guarded) + u" WHERE " + delimited(names.key) + u" = ?";
}

std::u16string keyLookupSql(const TableNames& names) {
    return u"SELECT " + delimited(names.key) + u" FROM " + tableSql(names) + u" WHERE " +
           delimited(names.key) + u" = ?";
}

std::u16string updateSql(const TableNames& names, bool guarded) {
    // writeRow binds by this order: content 0, key 1, hash 2. In setUpdateSql the key comes before
    // the content.
    return u"UPDATE " + tableSql(names) + u" SET " + delimited(names.target) + u" = ? WHERE " +
           delimited(names.key) + u" = ?" +
           (guarded ? u" AND " + sourceHashSql(names) + u" = ?" : std::u16string());
}

std::u16string setUpdateSql(const TableNames& names, std::size_t rows, bool guarded) {
    const std::u16string row = guarded ? u"(?, ?, ?)" : u"(?, ?)";
    std::u16string values;
    // Two unguarded rows give (?, ?), (?, ?); rows must be at least 1, as an empty VALUES list is
    // not valid SQL.
    for (std::size_t i = 0; i < rows; ++i)
        values += (i == 0 ? u"" : u", ") + row;
    return u"UPDATE t SET t." + delimited(names.target) + u" = v.[c] FROM " + tableSql(names) +
           u" AS t JOIN (VALUES " + values + u") AS v([k], [c]" + (guarded ? u", [h]" : u"") +
           u") ON t." + delimited(names.key) + u" = v.[k]" +
           (guarded ? u" AND " + sourceHashSql(names, u"t") + u" = v.[h]" : std::u16string());
}

} // namespace quillmark::run
