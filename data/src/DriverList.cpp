#include "DriverList.h"

#include "Odbc.h"

namespace quillmark::data {

std::vector<std::u16string> installedDrivers() {
    std::vector<std::u16string> names;
    SQLHENV env = odbc::environment();
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLWCHAR name[512];
        SQLWCHAR attributes[2048];
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT attributesLength = 0;
        const SQLRETURN ret = SQLDriversW(env, direction, name, 512, &nameLength, attributes, 2048,
                                          &attributesLength);
        if (!SQL_SUCCEEDED(ret))
            break;
        names.emplace_back(reinterpret_cast<const char16_t*>(name),
                           std::min<std::size_t>(static_cast<std::size_t>(nameLength), 511));
        direction = SQL_FETCH_NEXT;
    }
    return names;
}

} // namespace quillmark::data
