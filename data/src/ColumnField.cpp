#include "ColumnField.h"

#include "DriverCall.h"
#include "IntegerText.h"
#include "data/DataError.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quillmark::data {

namespace {

std::u16string ascii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

bool isLargeObject(SQLSMALLINT type, SQLULEN size) {
    switch (type) {
    case SQL_LONGVARBINARY: // image, varbinary(max)
    case SQL_LONGVARCHAR:   // text, varchar(max)
    case SQL_WLONGVARCHAR:  // ntext, nvarchar(max)
        return true;
    case SQL_VARBINARY:
    case SQL_VARCHAR:
    case SQL_WVARCHAR:
        // The "(max)" types: drivers report them with no size or a size past 8000.
        return size == 0 || size > 8000;
    default:
        return false;
    }
}

template <class Value>
SQLLEN getFixed(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT type, Value& value) {
    SQLLEN indicator = 0;
    odbc::check(
        onServer(stmt,
                 [&] { return SQLGetData(stmt, number, type, &value, sizeof value, &indicator); }),
        SQL_HANDLE_STMT, stmt);
    return indicator;
}

std::u16string guidText(const SQLGUID& guid) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return ascii(buffer);
}

} // namespace

ColumnField::ColumnField(SQLHSTMT stmt, SQLUSMALLINT number)
    : stmt_(stmt), number_(number), large_(stmt, number) {
    SQLWCHAR name[256];
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    odbc::check(
        SQLDescribeColW(stmt, number, name, 256, &nameLength, &type, &size, &digits, &nullable),
        SQL_HANDLE_STMT, stmt);
    switch (type) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        kind_ = Kind::Integer;
        break;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        kind_ = Kind::Real;
        break;
    case SQL_GUID:
        kind_ = Kind::Guid;
        break;
    default:
        kind_ = isLargeObject(type, size) ? Kind::LargeObject : Kind::Text;
        break;
    }
}

void ColumnField::load() {
    text_.clear();
    SQLLEN indicator = 0;
    switch (kind_) {
    case Kind::Integer: {
        SQLBIGINT value = 0;
        indicator = getFixed(stmt_, number_, SQL_C_SBIGINT, value);
        integer_ = value;
        break;
    }
    case Kind::Real:
        indicator = getFixed(stmt_, number_, SQL_C_DOUBLE, real_);
        break;
    case Kind::Guid: {
        SQLGUID guid{};
        indicator = getFixed(stmt_, number_, SQL_C_GUID, guid);
        if (indicator != SQL_NULL_DATA)
            text_ = guidText(guid);
        break;
    }
    case Kind::Text: {
        auto text = readText(stmt_, number_);
        indicator = text ? 0 : SQL_NULL_DATA;
        text_ = text.value_or(std::u16string());
        break;
    }
    case Kind::LargeObject:
        large_.start();
        return;
    }
    null_ = indicator == SQL_NULL_DATA;
}

bool ColumnField::isNull() const {
    return kind_ == Kind::LargeObject ? large_.isNull() : null_;
}

std::int32_t ColumnField::asInteger() {
    if (isNull())
        throw FieldError("A row has a NULL key; no row can be written by a NULL key");
    switch (kind_) {
    case Kind::Integer:
        if (integer_ < std::numeric_limits<std::int32_t>::min() ||
            integer_ > std::numeric_limits<std::int32_t>::max())
            notAnInteger(ascii(std::to_string(integer_)));
        return static_cast<std::int32_t>(integer_);
    case Kind::Real: {
        if (real_ >= -2147483648.0 && real_ <= 2147483647.0 && real_ == std::trunc(real_))
            return static_cast<std::int32_t>(real_);
        char buffer[64];
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, real_);
        notAnInteger(ascii(std::string_view(buffer, error == std::errc{} ? end - buffer : 0)));
    }
    case Kind::Guid:
        notAnInteger(text_);
    case Kind::Text:
        return parseInteger(text_);
    case Kind::LargeObject:
        return parseInteger(large_.text());
    }
    notAnInteger(text_);
}

BlobField& ColumnField::asBlob() {
    if (kind_ != Kind::LargeObject)
        throw FieldError("Invalid class typecast");
    return *this;
}

} // namespace quillmark::data
