#include "ColumnField.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Text.h"
#include "data/DataError.h"

namespace quillmark::data {

namespace {

[[noreturn]] void notAnInteger(std::u16string_view text) {
    throw FieldError("'" + toUtf8(text) + "' is not a valid integer value");
}

std::u16string ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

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

} // namespace

std::int32_t parseInteger(std::u16string_view text) {
    std::u16string_view rest = text;
    while (!rest.empty() && rest.front() == u' ')
        rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == u' ')
        rest.remove_suffix(1);
    bool negative = false;
    if (!rest.empty() && (rest.front() == u'-' || rest.front() == u'+')) {
        negative = rest.front() == u'-';
        rest.remove_prefix(1);
    }
    const auto point = rest.find(u'.');
    if (point != std::u16string_view::npos) {
        for (char16_t c : rest.substr(point + 1))
            if (c != u'0')
                notAnInteger(text);
        rest = rest.substr(0, point);
    }
    if (rest.empty())
        notAnInteger(text);
    std::int64_t value = 0;
    for (char16_t c : rest) {
        if (c < u'0' || c > u'9')
            notAnInteger(text);
        value = value * 10 + (c - u'0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            notAnInteger(text);
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        notAnInteger(text);
    return static_cast<std::int32_t>(value);
}

ColumnField::ColumnField(SQLHSTMT stmt, SQLUSMALLINT number) : stmt_(stmt), number_(number) {
    SQLWCHAR name[256];
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    odbc::check(SQLDescribeColW(stmt, number, name, 256, &nameLength, &type, &size, &digits, &nullable),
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
    null_ = false;
    text_.clear();
    size_.reset();
    readAhead_.reset();
    consumed_ = false;
    SQLLEN indicator = 0;
    switch (kind_) {
    case Kind::Integer: {
        SQLBIGINT value = 0;
        odbc::check(SQLGetData(stmt_, number_, SQL_C_SBIGINT, &value, sizeof value, &indicator),
                    SQL_HANDLE_STMT, stmt_);
        integer_ = value;
        break;
    }
    case Kind::Real: {
        double value = 0;
        odbc::check(SQLGetData(stmt_, number_, SQL_C_DOUBLE, &value, sizeof value, &indicator),
                    SQL_HANDLE_STMT, stmt_);
        real_ = value;
        break;
    }
    case Kind::Guid: {
        SQLGUID guid{};
        odbc::check(SQLGetData(stmt_, number_, SQL_C_GUID, &guid, sizeof guid, &indicator),
                    SQL_HANDLE_STMT, stmt_);
        if (indicator != SQL_NULL_DATA) {
            char buffer[40];
            std::snprintf(buffer, sizeof buffer,
                          "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                          static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                          guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                          guid.Data4[6], guid.Data4[7]);
            text_ = ascii(buffer);
        }
        break;
    }
    case Kind::Text:
        text_ = readText();
        return;
    case Kind::LargeObject: {
        // Only the length now; the bytes go straight into the caller's buffer later.
        SQLCHAR none = 0;
        const SQLRETURN ret = SQLGetData(stmt_, number_, SQL_C_BINARY, &none, 0, &indicator);
        if (ret == SQL_NO_DATA) {
            size_ = 0;
            consumed_ = true;
            return;
        }
        odbc::check(ret, SQL_HANDLE_STMT, stmt_);
        if (indicator >= 0)
            size_ = static_cast<std::size_t>(indicator);
        break;
    }
    }
    null_ = indicator == SQL_NULL_DATA;
}

std::u16string ColumnField::readText() const {
    std::u16string text;
    SQLWCHAR chunk[1024];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN ret =
            SQLGetData(stmt_, number_, SQL_C_WCHAR, chunk, sizeof chunk, &indicator);
        if (ret == SQL_NO_DATA)
            break;
        odbc::check(ret, SQL_HANDLE_STMT, stmt_);
        if (indicator == SQL_NULL_DATA) {
            const_cast<ColumnField*>(this)->null_ = true;
            break;
        }
        const std::size_t capacity = sizeof chunk / sizeof chunk[0] - 1;
        const std::size_t units = (indicator == SQL_NO_TOTAL ||
                                   static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR) > capacity)
                                      ? capacity
                                      : static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR);
        text.append(reinterpret_cast<const char16_t*>(chunk), units);
        if (ret == SQL_SUCCESS)
            break;
    }
    return text;
}

std::int32_t ColumnField::asInteger() const {
    if (null_)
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
        if (consumed_)
            throw DataError("The value of this column was read already");
        consumed_ = true;
        return parseInteger(readText());
    }
    notAnInteger(text_);
}

const BlobField& ColumnField::asBlob() const {
    if (kind_ != Kind::LargeObject)
        throw FieldError("Invalid class typecast");
    return *this;
}

std::size_t ColumnField::blobSize() const {
    if (null_)
        return 0;
    if (size_)
        return *size_;
    if (!readAhead_) {
        ByteBuffer bytes;
        readBytes(bytes);
        readAhead_ = std::move(bytes);
    }
    return readAhead_->size();
}

void ColumnField::saveToStream(ByteBuffer& buffer) const {
    buffer.clear();
    if (null_)
        return;
    if (readAhead_) {
        buffer.write(readAhead_->data(), readAhead_->size());
        buffer.seek(0);
        return;
    }
    readBytes(buffer);
}

void ColumnField::readBytes(ByteBuffer& buffer) const {
    buffer.clear();
    if (size_ && *size_ == 0) {
        return;
    }
    if (consumed_)
        throw DataError("The value of this column was read already");
    consumed_ = true;
    if (size_) {
        buffer.setSize(*size_);
        SQLLEN indicator = 0;
        const SQLRETURN ret = SQLGetData(stmt_, number_, SQL_C_BINARY, buffer.data(),
                                         static_cast<SQLLEN>(*size_), &indicator);
        odbc::check(ret, SQL_HANDLE_STMT, stmt_);
        if (ret == SQL_SUCCESS_WITH_INFO || indicator != static_cast<SQLLEN>(*size_))
            throw DataError("The driver delivered a large object of another length than it announced");
        return;
    }
    // The driver can't tell the length ahead: read in pieces until it says there is no more.
    constexpr std::size_t piece = 1 << 20;
    std::size_t filled = 0;
    for (;;) {
        buffer.setSize(filled + piece);
        SQLLEN indicator = 0;
        const SQLRETURN ret = SQLGetData(stmt_, number_, SQL_C_BINARY, buffer.data() + filled,
                                         static_cast<SQLLEN>(piece), &indicator);
        if (ret == SQL_NO_DATA)
            break;
        odbc::check(ret, SQL_HANDLE_STMT, stmt_);
        if (ret == SQL_SUCCESS_WITH_INFO) {
            filled += piece;
            continue;
        }
        filled += static_cast<std::size_t>(indicator);
        break;
    }
    buffer.setSize(filled);
}

} // namespace quillmark::data
