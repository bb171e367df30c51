#include "ColumnField.h"

#include "DriverCall.h"
#include "IntegerText.h"
#include "QueryImpl.h"
#include "data/DataError.h"
#include "text/AsciiText.h"
#include "text/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace quillmark::data {

namespace {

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
        onDriver(stmt,
                 [&] { return SQLGetData(stmt, number, type, &value, sizeof value, &indicator); }),
        SQL_HANDLE_STMT, stmt);
    return indicator;
}

ColumnDescription describeColumn(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT type, SQLULEN size,
                                 std::u16string name) {
    using Family = ColumnDescription::Family;
    ColumnDescription d;
    d.name = std::move(name);
    switch (type) {
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
        d.family = Family::Integer;
        break;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        d.family = Family::Number;
        break;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        d.wide = true;
        [[fallthrough]];
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
        d.family = Family::Character;
        break;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        d.family = Family::Binary;
        break;
    default:
        break;
    }
    d.largeObject = isLargeObject(type, size);
    const bool sized = d.family == Family::Character || d.family == Family::Binary;
    d.length = sized && !d.largeObject ? static_cast<std::size_t>(size) : 0;

    SQLWCHAR typeName[64] = {};
    SQLSMALLINT bytes = 0;
    if (SQL_SUCCEEDED(SQLColAttributeW(stmt, number, SQL_DESC_TYPE_NAME, typeName, sizeof typeName,
                                       &bytes, nullptr)))
        d.typeName = text::toUtf8(std::u16string_view(
            reinterpret_cast<const char16_t*>(typeName),
            std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(bytes, 0)) /
                                      sizeof(SQLWCHAR),
                                  std::size(typeName) - 1)));
    // Text and image are large objects by name; the others show their length.
    const bool named = d.typeName == "text" || d.typeName == "ntext" || d.typeName == "image";
    if (sized && !named && !d.typeName.empty())
        d.typeName += d.largeObject ? "(max)" : "(" + std::to_string(d.length) + ")";
    return d;
}

std::u16string guidText(const SQLGUID& guid) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                  guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text::widen(buffer);
}

} // namespace

// Text of a column without a size the driver tells, in a buffer of this many code units; a
// longer value is read again whole. Other text columns get buffers of their size: a key held as
// text must be whole to find its row again.
constexpr std::size_t kTextUnits = 256;
constexpr std::size_t kMostTextUnits = 8000;
// What a block buffer holds of a large object; a longer one is read again whole.
constexpr std::size_t kLargeObjectBytes = 8192;

ColumnField::ColumnField(SQLHSTMT stmt, SQLUSMALLINT number, Query::Impl& source)
    : stmt_(stmt), number_(number), source_(source), large_(stmt, number) {
    SQLWCHAR name[256];
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    odbc::check(
        SQLDescribeColW(stmt, number, name, 256, &nameLength, &type, &size, &digits, &nullable),
        SQL_HANDLE_STMT, stmt);
    description_ = describeColumn(
        stmt, number, type, size,
        std::u16string(reinterpret_cast<const char16_t*>(name),
                       static_cast<std::size_t>(std::clamp<SQLSMALLINT>(nameLength, 0, 255))));
    sqlType_ = type;
    textUnits_ = size > 0 && size <= kMostTextUnits ? static_cast<std::size_t>(size) : kTextUnits;
    keyText_.reserve(std::max(textUnits_, kLargeObjectBytes / sizeof(char16_t)) + 1);
    if (description_.family == ColumnDescription::Family::Integer)
        kind_ = Kind::Integer;
    else if (type == SQL_REAL || type == SQL_FLOAT || type == SQL_DOUBLE)
        kind_ = Kind::Real;
    else if (type == SQL_GUID)
        kind_ = Kind::Guid;
    else
        kind_ = description_.largeObject ? Kind::LargeObject : Kind::Text;
}

Binding ColumnField::binding() const noexcept {
    switch (kind_) {
    case Kind::Integer:
        return {SQL_C_SBIGINT, sizeof(SQLBIGINT)};
    case Kind::Real:
        return {SQL_C_DOUBLE, sizeof(double)};
    case Kind::Guid:
        return {SQL_C_GUID, sizeof(SQLGUID)};
    case Kind::Text:
        return {SQL_C_WCHAR, (textUnits_ + 1) * sizeof(SQLWCHAR)};
    case Kind::LargeObject:
        break;
    }
    return {SQL_C_BINARY, kLargeObjectBytes};
}

void ColumnField::loadBound(SQLLEN length, const std::uint8_t* data, std::size_t capacity) {
    bound_ = true;
    partial_ = false;
    text_.clear();
    boundBytes_ = {};
    null_ = length == SQL_NULL_DATA;
    if (null_)
        return;
    switch (kind_) {
    case Kind::Integer: {
        SQLBIGINT value = 0;
        std::memcpy(&value, data, sizeof value);
        integer_ = value;
        break;
    }
    case Kind::Real:
        std::memcpy(&real_, data, sizeof real_);
        break;
    case Kind::Guid:
        std::memcpy(&guid_, data, sizeof guid_);
        text_ = guidText(guid_);
        break;
    case Kind::Text:
        // Text needs room for its terminating zero.
        partial_ = length < 0 || static_cast<std::size_t>(length) + sizeof(SQLWCHAR) > capacity;
        if (!partial_)
            text_.assign(reinterpret_cast<const char16_t*>(data),
                         static_cast<std::size_t>(length) / sizeof(SQLWCHAR));
        break;
    case Kind::LargeObject:
        partial_ = length < 0 || static_cast<std::size_t>(length) > capacity;
        if (!partial_)
            boundBytes_ = {data, static_cast<std::size_t>(length)};
        break;
    }
}

bool ColumnField::sameShortValue(const ColumnField& other) const {
    if (isNull() || other.isNull())
        return isNull() == other.isNull();
    switch (kind_) {
    case Kind::Integer:
        return integer_ == other.integer_;
    case Kind::Real:
        return real_ == other.real_;
    case Kind::Guid:
    case Kind::Text:
        return partial_ || other.partial_ || text_ == other.text_;
    case Kind::LargeObject:
        break;
    }
    return true;
}

void ColumnField::needWhole() {
    if (bound_)
        source_.whileReading([&] { source_.fetchRowWhole(); });
}

void ColumnField::readFrom(SQLHSTMT stmt) {
    stmt_ = stmt;
    large_ = LargeObject(stmt, number_);
    load();
    if (kind_ == Kind::LargeObject)
        large_.readAhead();
}

std::u16string ColumnField::boundText() const {
    std::u16string text;
    switch (sqlType_) {
    case SQL_WLONGVARCHAR:
    case SQL_WVARCHAR:
        text.resize(boundBytes_.size() / sizeof(char16_t));
        std::memcpy(text.data(), boundBytes_.data(), text.size() * sizeof(char16_t));
        break;
    case SQL_LONGVARCHAR:
    case SQL_VARCHAR:
        // A number is ASCII in every code page.
        text.assign(boundBytes_.begin(), boundBytes_.end());
        break;
    default:
        // Bytes: the driver gives them as hex digits.
        for (const std::uint8_t byte : boundBytes_)
            for (const int half : {byte >> 4, byte & 0xF})
                text += static_cast<char16_t>("0123456789ABCDEF"[half]);
        break;
    }
    return text;
}

bool ColumnField::bindAsKey(SQLHSTMT stmt) {
    if (!bound_ || partial_ || null_)
        return false;
    SQLSMALLINT cType = SQL_C_WCHAR, type = SQL_WVARCHAR;
    SQLPOINTER value = nullptr;
    SQLULEN size = 0;
    const auto fixed = [&](SQLSMALLINT c, SQLSMALLINT t, auto& v) {
        cType = c;
        type = t;
        value = &v;
        keyLength_ = sizeof v;
    };
    switch (kind_) {
    case Kind::Integer:
        fixed(SQL_C_SBIGINT, SQL_BIGINT, integer_);
        break;
    case Kind::Real:
        fixed(SQL_C_DOUBLE, SQL_DOUBLE, real_);
        break;
    case Kind::Guid:
        fixed(SQL_C_GUID, SQL_GUID, guid_);
        break;
    case Kind::LargeObject:
    case Kind::Text:
        // In a buffer of its own that keeps its place, and at the column's size: the binding
        // stays the same from row to row.
        keyText_ = kind_ == Kind::Text ? text_ : boundText();
        value = keyText_.data();
        keyLength_ = static_cast<SQLLEN>(keyText_.size() * sizeof(char16_t));
        size = kind_ == Kind::Text ? std::min<SQLULEN>(textUnits_, 4000) : 4000;
        break;
    }
    // Bound again only when something changed: the driver prepares the statement anew for a new
    // binding.
    const KeyBinding binding{stmt, cType, type, size, value};
    if (binding != keyBinding_) {
        odbc::check(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, cType, type, size, 0, value,
                                     keyLength_, &keyLength_),
                    SQL_HANDLE_STMT, stmt);
        keyBinding_ = binding;
    }
    return true;
}

void ColumnField::load() {
    bound_ = false;
    partial_ = false;
    boundBytes_ = {};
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
    case Kind::Guid:
        indicator = getFixed(stmt_, number_, SQL_C_GUID, guid_);
        if (indicator != SQL_NULL_DATA)
            text_ = guidText(guid_);
        break;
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

bool ColumnField::holdWithin(std::size_t limit, std::size_t& kept) {
    if (kind_ == Kind::LargeObject)
        return large_.readAheadWithin(limit, kept);
    kept += text_.size() * sizeof(char16_t);
    return true;
}

bool ColumnField::isNull() const {
    return kind_ == Kind::LargeObject && !bound_ ? large_.isNull() : null_;
}

std::int64_t ColumnField::asBigInteger() {
    if (!isNull() && kind_ == Kind::Integer)
        return integer_;
    return asInteger();
}

std::int32_t ColumnField::asInteger() {
    if (isNull())
        throw FieldError("A row has a NULL key; no row can be written by a NULL key");
    switch (kind_) {
    case Kind::Integer:
        if (integer_ < std::numeric_limits<std::int32_t>::min() ||
            integer_ > std::numeric_limits<std::int32_t>::max())
            notAnInteger(text::widen(std::to_string(integer_)));
        return static_cast<std::int32_t>(integer_);
    case Kind::Real: {
        if (real_ >= -2147483648.0 && real_ <= 2147483647.0 && real_ == std::trunc(real_))
            return static_cast<std::int32_t>(real_);
        char buffer[64];
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, real_);
        notAnInteger(
            text::widen(std::string_view(buffer, error == std::errc{} ? end - buffer : 0)));
    }
    case Kind::Guid:
        notAnInteger(text_);
    case Kind::Text:
        if (partial_)
            needWhole();
        return parseInteger(text_);
    case Kind::LargeObject:
        if (bound_ && !partial_)
            return parseInteger(boundText());
        needWhole();
        std::u16string text;
        source_.whileReading([&] { text = large_.text(); });
        return parseInteger(text);
    }
    notAnInteger(text_);
}

RowKey ColumnField::asKey() {
    RowKey key;
    if (description_.family != ColumnDescription::Family::Character) {
        key.value = asInteger();
        return key;
    }
    if (isNull())
        static_cast<void>(asInteger()); // the NULL key's own message
    if (kind_ == Kind::LargeObject) {
        needWhole();
        key.text = large_.text();
    } else {
        if (partial_)
            needWhole();
        key.text = text_;
    }
    key.value = parseInteger(*key.text);
    key.wide = description_.wide;
    return key;
}

void ColumnField::checkLargeObject() const {
    if (kind_ != Kind::LargeObject)
        throw FieldError("Invalid class typecast");
}

void ColumnField::asBinary(text::ByteBuffer& buffer) {
    if (description_.family != ColumnDescription::Family::Binary || kind_ != Kind::Text)
        throw FieldError("Invalid class typecast");
    if (partial_)
        needWhole();
    buffer.clear();
    // The driver gives the bytes as text, two hex digits a byte.
    const auto digit = [](char16_t c) {
        return static_cast<std::uint8_t>(c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10);
    };
    for (std::size_t i = 0; !null_ && i + 1 < text_.size(); i += 2) {
        const std::uint8_t byte =
            static_cast<std::uint8_t>(digit(text_[i]) << 4 | digit(text_[i + 1]));
        buffer.write(&byte, 1);
    }
    buffer.seek(0);
}

void ColumnField::saveToStream(text::ByteBuffer& buffer) {
    if (bound_ && (null_ || !partial_)) {
        buffer.clear();
        if (!boundBytes_.empty())
            buffer.write(boundBytes_.data(), boundBytes_.size());
        buffer.seek(0);
        return;
    }
    needWhole();
    source_.whileReading([&] { large_.copyTo(buffer); });
}

bool Field::isNull() const {
    return column_->isNull();
}
std::int32_t Field::asInteger() {
    return column_->asInteger();
}
RowKey Field::asKey() {
    return column_->asKey();
}
std::int64_t Field::asBigInteger() {
    return column_->asBigInteger();
}
BlobField& Field::asBlob() {
    column_->checkLargeObject();
    return blob_;
}
void Field::asBinary(text::ByteBuffer& buffer) {
    column_->asBinary(buffer);
}

bool BlobField::isNull() const {
    return column_->isNull();
}
void BlobField::saveToStream(text::ByteBuffer& buffer) {
    column_->saveToStream(buffer);
}

} // namespace quillmark::data
