#include "run/Statements.h"

#include "convert/AsciiText.h"

namespace quillmark::run {

std::u16string delimited(std::u16string_view name) {
    return convert::enclosed(name, u'[', u']');
}

std::u16string tableSql(const TableNames& names) {
    if (names.schema.empty())
        return delimited(names.table);
    return delimited(names.schema) + u"." + delimited(names.table);
}

std::u16string selectSql(const TableNames& names) {
    return u"SELECT " + delimited(names.key) + u", " + delimited(names.source) + u" FROM " +
           tableSql(names);
}

std::u16string rowByKeySql(const TableNames& names) {
    return selectSql(names) + u" WHERE " + delimited(names.key) + u" = ?";
}

std::u16string updateSql(const TableNames& names) {
    return u"UPDATE " + tableSql(names) + u" SET " + delimited(names.target) +
           u" = :content WHERE " + delimited(names.key) + u" = :key";
}

std::u16string setUpdateSql(const TableNames& names, std::size_t rows) {
    std::u16string values;
    for (std::size_t i = 0; i < rows; ++i)
        values += i == 0 ? u"(:key, :content)" : u", (:key, :content)";
    return u"UPDATE t SET t." + delimited(names.target) + u" = v.[c] FROM " + tableSql(names) +
           u" AS t JOIN (VALUES " + values + u") AS v([k], [c]) ON t." + delimited(names.key) +
           u" = v.[k]";
}

} // namespace quillmark::run
