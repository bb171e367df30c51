#include "run/Statements.h"

namespace quillmark::run {

std::u16string delimited(std::u16string_view name) {
    std::u16string out = u"[";
    for (char16_t c : name) {
        out += c;
        if (c == u']')
            out += u']';
    }
    out += u']';
    return out;
}

std::u16string selectSql(const TableNames& names) {
    return u"SELECT " + delimited(names.key) + u", " + delimited(names.source) + u" FROM " +
           delimited(names.table);
}

std::u16string updateSql(const TableNames& names) {
    return u"UPDATE " + delimited(names.table) + u" SET " + delimited(names.target) +
           u" = :content WHERE " + delimited(names.key) + u" = :key";
}

} // namespace quillmark::run
