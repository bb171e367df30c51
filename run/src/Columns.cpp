#include "run/Columns.h"

#include "convert/AsciiText.h"
#include "convert/Utf8.h"
#include "data/Query.h"

namespace quillmark::run {

RunColumns describeColumns(data::Connection& connection, const TableNames& names) {
    data::Query query(connection);
    query.setSql(u"SELECT TOP (0) " + delimited(names.key) + u", " + delimited(names.source) +
                 u", " + delimited(names.target) + u" FROM " + tableSql(names));
    query.open();
    RunColumns columns{query.describe(0), query.describe(1), query.describe(2)};
    query.close();
    return columns;
}

bool sameColumn(std::u16string_view a, std::u16string_view b) {
    return convert::equalsIgnoringAsciiCase(convert::trimEnd(a, convert::isSpace),
                                            convert::trimEnd(b, convert::isSpace));
}

bool hashable(const data::ColumnDescription& source) {
    return source.typeName != "text" && source.typeName != "ntext" && source.typeName != "image";
}

std::optional<std::string> keyAsTargetRefusal(const TableNames& names) {
    // Names left empty are the server's to refuse.
    if (convert::trimEnd(std::u16string_view(names.key), convert::isSpace).empty() ||
        !sameColumn(names.key, names.target))
        return std::nullopt;
    return "The target column \"" + convert::toUtf8(names.target) +
           "\" is the key column. Writing into it would overwrite the keys the rows are found "
           "by; name another target column.";
}

} // namespace quillmark::run
