/*
 * Asks the server how it describes the key, source and target columns, and judges column and type
 * names by their text alone, without a query.
 */
#include "run/Columns.h"

#include "data/Query.h"
#include "text/AsciiText.h"
#include "text/Utf8.h"

namespace quillmark::run {

RunColumns describeColumns(data::Connection& connection, const TableNames& names) {
    data::Query query(connection);
    // TOP (0) brings the columns' descriptions without a row; describe(0) to describe(2) below
    // rely on this order.
    query.setSql(u"SELECT TOP (0) " + delimited(names.key) + u", " + delimited(names.source) +
                 u", " + delimited(names.target) + u" FROM " + tableSql(names));
    query.open();
    RunColumns columns{query.describe(0), query.describe(1), query.describe(2)};
    query.close();
    return columns;
}

bool sameColumn(std::u16string_view a, std::u16string_view b) {
    // Only trailing space is dropped and only ASCII case ignored: "Id " equals "ID", while " Id"
    // does not.
    return text::equalsIgnoringAsciiCase(text::trimEnd(a, text::isSpace),
                                         text::trimEnd(b, text::isSpace));
}

bool hashable(const data::ColumnDescription& source) {
    // HASHBYTES does not accept these three types; the match is exact, so typeName must come in
    // lower case.
    return source.typeName != "text" && source.typeName != "ntext" && source.typeName != "image";
}

std::optional<std::string> keyAsTargetRefusal(const TableNames& names) {
    // Names left empty are the server's to refuse.
    if (text::trimEnd(std::u16string_view(names.key), text::isSpace).empty() ||
        !sameColumn(names.key, names.target))
        return std::nullopt;
    return "The target column \"" + text::toUtf8(names.target) +
           "\" is the key column. Writing into it would overwrite the keys the rows are found "
           "by; name another target column.";
}

} // namespace quillmark::run
