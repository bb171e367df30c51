#include "Catalog.h"

#include "Text.h"

namespace standin {

std::optional<std::size_t> Table::column(const std::u16string& n) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (equalsNoCase(columns[i].name, n))
            return i;
    return std::nullopt;
}

std::string indexKey(const ColumnType& type, const Value& v) {
    if (v.null)
        return {};
    if (isInteger(type.type))
        return "I" + std::to_string(v.i);
    if (isCharacter(type.type)) {
        std::u16string s = isUnicode(type.type) ? fromUtf16Bytes(v.data()) : widenBytes(v.data());
        while (!s.empty() && s.back() == u' ')
            s.pop_back();
        return "S" + utf16Bytes(foldedKey(s));
    }
    return "B" + v.data();
}

Database::Database(std::u16string name)
    : name(std::move(name)), schemas{foldedKey(kDefaultSchema)} {}

std::pair<std::u16string, std::u16string> Database::key(const ObjectName& name) {
    const std::u16string schema = name.schema();
    return {foldedKey(schema.empty() ? kDefaultSchema : schema), foldedKey(name.name())};
}

std::shared_ptr<Table> Database::find(const ObjectName& n) {
    auto it = tables.find(key(n));
    return it == tables.end() ? nullptr : it->second;
}

} // namespace standin
