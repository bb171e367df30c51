#include "TypeConversion.h"

#include "Catalog.h"
#include "SqlError.h"
#include "Text.h"

#include <cmath>
#include <cstdio>

namespace standin {

namespace {

std::string baseName(SqlType t) {
    return typeName({t, 0});
}

std::u16string textOf(const Typed& v) {
    return isUnicode(v.type.type) ? fromUtf16Bytes(v.value.data()) : widenBytes(v.value.data());
}

std::int64_t parseInteger(const Typed& v, const std::string& toType) {
    std::u16string s = textOf(v);
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t'))
        ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t'))
        --e;
    bool negative = false;
    std::size_t i = b;
    if (i < e && (s[i] == u'+' || s[i] == u'-'))
        negative = s[i++] == u'-';
    if (i == e) {
        if (b == e)
            return 0; // SQL Server converts '' to 0
        throw errors::conversionFailed(baseName(v.type.type), s, toType);
    }
    std::uint64_t value = 0;
    for (; i < e; ++i) {
        if (s[i] < u'0' || s[i] > u'9')
            throw errors::conversionFailed(baseName(v.type.type), s, toType);
        unsigned digit = s[i] - u'0';
        if (value > (UINT64_MAX - digit) / 10)
            throw errors::conversionOverflow(baseName(v.type.type), s, toType);
        value = value * 10 + digit;
    }
    if (value > static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0))
        throw errors::conversionOverflow(baseName(v.type.type), s, toType);
    return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

std::int64_t checkedRange(std::int64_t v, SqlType t, bool fromText, const Typed& src) {
    std::int64_t lo = INT32_MIN, hi = INT32_MAX;
    switch (t) {
    case SqlType::BigInt:
        lo = INT64_MIN;
        hi = INT64_MAX;
        break;
    case SqlType::SmallInt:
        lo = INT16_MIN;
        hi = INT16_MAX;
        break;
    case SqlType::TinyInt:
        lo = 0;
        hi = 255;
        break;
    case SqlType::Bit:
        return v != 0;
    default:
        break;
    }
    if (v < lo || v > hi) {
        if (fromText)
            throw errors::conversionOverflow(baseName(src.type.type), textOf(src), baseName(t));
        throw errors::arithmeticOverflow(baseName(t));
    }
    return v;
}

std::int64_t toInteger(const Typed& v, SqlType target) {
    SqlType s = v.type.type;
    if (isInteger(s))
        return checkedRange(v.value.i, target, false, v);
    if (s == SqlType::Float)
        return checkedRange(static_cast<std::int64_t>(std::trunc(v.value.f)), target, false, v);
    if (isCharacter(s))
        return checkedRange(parseInteger(v, baseName(target)), target, true, v);
    if (isBinary(s)) {
        std::uint64_t u = 0;
        for (unsigned char c : v.value.data())
            u = (u << 8) | c;
        return static_cast<std::int64_t>(u);
    }
    throw errors::operandClash(typeName(v.type), baseName(target));
}

std::string guidFromText(const std::u16string& raw) {
    std::u16string s = raw;
    if (s.size() == 38 && s.front() == u'{' && s.back() == u'}')
        s = s.substr(1, 36);
    if (s.size() != 36)
        throw errors::guidConversion();
    std::string hex;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                throw errors::guidConversion();
            continue;
        }
        bool ok = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!ok)
            throw errors::guidConversion();
        hex.push_back(static_cast<char>(c));
    }
    auto byteAt = [&](int k) {
        return static_cast<char>(std::stoi(hex.substr(2 * k, 2), nullptr, 16));
    };
    std::string b(16, '\0');
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int k = 0; k < 16; ++k)
        b[order[k]] = byteAt(k);
    return b;
}

long long daysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}
const long long kEpoch1900 = daysFromCivil(1900, 1, 1);

// 'YYYY-MM-DD[ hh:mm[:ss[.fff]]]' or 'YYYYMMDD[ ...]', as SQL Server reads them for datetime.
std::int64_t dateTimeFromText(const std::u16string& raw) {
    std::string s = toUtf8(raw);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    char rest[8] = {};
    int n = std::sscanf(s.c_str(), "%4d-%2d-%2d%*[ T]%2d:%2d:%2d.%3d%7s", &y, &mo, &d, &h, &mi,
                        &sec, &ms, rest);
    if (n < 3)
        n = std::sscanf(s.c_str(), "%4d%2d%2d %2d:%2d:%2d.%3d%7s", &y, &mo, &d, &h, &mi, &sec, &ms,
                        rest);
    bool ok = n >= 3 && n <= 7 && y >= 1753 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 &&
              d <= 31 && h < 24 && mi < 60 && sec < 60;
    if (!ok)
        throw SqlError(
            241, 1, 16,
            u"Conversion failed when converting date and/or time from character string.");
    long long days =
        daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) - kEpoch1900;
    long long ticks = ((h * 60LL + mi) * 60 + sec) * 300 + (ms * 300 + 500) / 1000;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(days) << 32) |
                                     static_cast<std::uint32_t>(ticks));
}

std::u16string dateTimeText(std::int64_t v) {
    long long days =
        static_cast<std::int32_t>(static_cast<std::uint64_t>(v) >> 32) + kEpoch1900 + 719468;
    long long ticks = v & 0xffffffff;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    long long ms = (ticks * 1000 + 150) / 300;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u %02lld:%02lld:%02lld.%03lld", y, m, d,
                  ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return toUtf16(buf);
}

std::u16string integerText(std::int64_t v) {
    return toUtf16(std::to_string(v));
}

std::u16string floatText(double d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", d);
    return toUtf16(buf);
}

// Binary data as a character value, byte for byte: the column's code-page bytes for varchar,
// UTF-16LE code units taken pair by pair for nvarchar, where an odd last byte is made a whole
// unit with a zero byte (SQL Server turns 0x41 into N'A'). `limit` is in characters; a longer
// value is cut there or, when `cut` is false, refused.
Value binaryAsCharacter(const std::string& source, SqlType to, std::size_t limit, bool cut) {
    std::string b = source;
    const std::size_t unitSize = isUnicode(to) ? 2 : 1;
    b.resize((b.size() + unitSize - 1) / unitSize * unitSize, '\0');
    if (b.size() / unitSize > limit) {
        if (!cut)
            throw errors::truncated();
        b.resize(limit * unitSize);
    }
    return Value::makeBytes(std::move(b));
}

// The value as text, for character targets.
std::u16string asText(const Typed& v) {
    SqlType s = v.type.type;
    if (isCharacter(s))
        return textOf(v);
    if (isInteger(s))
        return integerText(v.value.i);
    if (s == SqlType::Float)
        return floatText(v.value.f);
    if (s == SqlType::UniqueIdentifier)
        return guidText(v.value.data());
    if (s == SqlType::DateTime)
        return dateTimeText(v.value.i);
    return widenBytes(v.value.data());
}

} // namespace

std::u16string guidText(const std::string& b) {
    static const char* digits = "0123456789ABCDEF";
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::u16string out;
    for (int k = 0; k < 16 && static_cast<std::size_t>(order[k]) < b.size(); ++k) {
        if (k == 4 || k == 6 || k == 8 || k == 10)
            out.push_back(u'-');
        auto c = static_cast<unsigned char>(b[order[k]]);
        out.push_back(static_cast<char16_t>(digits[c >> 4]));
        out.push_back(static_cast<char16_t>(digits[c & 15]));
    }
    return out;
}

std::u16string displayText(const Typed& v) {
    if (v.value.null)
        return u"NULL";
    if (isBinary(v.type.type)) {
        static const char* digits = "0123456789ABCDEF";
        std::u16string out = u"0x";
        for (unsigned char c : v.value.data()) {
            out.push_back(static_cast<char16_t>(digits[c >> 4]));
            out.push_back(static_cast<char16_t>(digits[c & 15]));
        }
        return out;
    }
    return asText(v);
}

Typed convertExplicitly(const Typed& src, const ColumnType& to) {
    if (src.value.null)
        return {to, src.value};
    const SqlType s = src.type.type, t = to.type;
    std::size_t limit = to.length > 0 ? static_cast<std::size_t>(to.length) : SIZE_MAX;
    if (isBinary(s) && isCharacter(t))
        return {to, binaryAsCharacter(src.value.data(), t, limit, true)};
    if (isCharacter(s) && isBinary(t)) {
        std::string b = src.value.data();
        if (b.size() > limit)
            b.resize(limit);
        return {to, Value::makeBytes(b)};
    }
    // Other conversions are those an assignment makes, with truncation instead of an error.
    ColumnDef target{u"", to, true, false};
    Typed cut = src;
    if (isCharacter(s) && isCharacter(t) && limit != SIZE_MAX) {
        std::u16string text = textOf(src);
        if (text.size() > limit)
            cut = {src.type, Value::makeBytes(isUnicode(s) ? utf16Bytes(text.substr(0, limit))
                                                           : narrowBytes(text.substr(0, limit)))};
    }
    return {to, assign(cut, target, u"", false)};
}

void checkAssignable(const ColumnType& from, const ColumnType& to) {
    SqlType f = from.type, t = to.type;
    // Binary converts to varchar and nvarchar on its own (not to text or ntext, and image to
    // neither); character to binary needs CONVERT.
    if ((isBinary(f) && isCharacter(t)) || (isCharacter(f) && isBinary(t))) {
        if (isLob(f) || isLob(t))
            throw errors::operandClash(typeName(from), typeName(to));
        if (isCharacter(f))
            throw errors::implicitConversion(typeName(from), typeName(to));
    }
    if ((f == SqlType::UniqueIdentifier && (isInteger(t) || t == SqlType::Float)) ||
        (t == SqlType::UniqueIdentifier && (isInteger(f) || f == SqlType::Float)))
        throw errors::operandClash(typeName(from), typeName(to));
    if (isLob(f) && !isLob(t) && !isMax(to) && !isCharacter(t) && !isBinary(t))
        throw errors::operandClash(typeName(from), typeName(to));
}

void checkComparable(const ColumnType& column, const ColumnType& operand) {
    if (isLob(column.type) || isLob(operand.type))
        throw errors::incompatibleCompare(typeName(column), typeName(operand));
    if ((column.type == SqlType::UniqueIdentifier && isInteger(operand.type)) ||
        (operand.type == SqlType::UniqueIdentifier && isInteger(column.type)))
        throw errors::operandClash(typeName(operand), typeName(column));
}

Value assign(const Typed& src, const ColumnDef& col, const std::u16string& table, bool insert) {
    if (src.value.null) {
        if (!col.nullable)
            throw errors::nullNotAllowed(col.name, table, insert);
        return Value::makeNull();
    }
    checkAssignable(src.type, col.type);
    const SqlType t = col.type.type;
    const SqlType s = src.type.type;
    if (t == SqlType::DateTime || s == SqlType::DateTime) {
        if (t == s)
            return src.value;
        if (t == SqlType::DateTime && isCharacter(s))
            return Value::makeInt(dateTimeFromText(textOf(src)));
        if (s == SqlType::DateTime && isCharacter(t)) {
            std::u16string text = asText(src);
            if (col.type.length > 0 && text.size() > static_cast<std::size_t>(col.type.length))
                throw errors::truncated();
            return Value::makeBytes(isUnicode(t) ? utf16Bytes(text) : narrowBytes(text));
        }
        throw errors::operandClash(typeName(src.type), typeName(col.type));
    }
    if (isInteger(t))
        return Value::makeInt(toInteger(src, t));
    if (t == SqlType::Float) {
        if (isInteger(s))
            return Value::makeFloat(static_cast<double>(src.value.i));
        if (s == SqlType::Float)
            return src.value;
        std::string text = toUtf8(asText(src));
        char* end = nullptr;
        double d = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0')
            throw SqlError(8114, 5, 16,
                           u"Error converting data type " + toUtf16(baseName(s)) + u" to float.");
        return Value::makeFloat(d);
    }
    if (t == SqlType::UniqueIdentifier) {
        if (s == SqlType::UniqueIdentifier)
            return src.value;
        if (isCharacter(s))
            return Value::makeBytes(guidFromText(textOf(src)));
        std::string b = src.value.data();
        b.resize(16, '\0');
        return Value::makeBytes(b);
    }
    if (isCharacter(t)) {
        std::size_t limit =
            col.type.length > 0 ? static_cast<std::size_t>(col.type.length) : SIZE_MAX;
        if (isLob(t) || col.type.length == kMax)
            limit = SIZE_MAX;
        if (isBinary(s))
            return binaryAsCharacter(src.value.data(), t, limit, false);
        std::u16string text = asText(src);
        if (text.size() > limit)
            throw errors::truncated();
        if (isUnicode(t)) {
            if (isUnicode(s))
                return src.value; // stored exactly as sent
            return Value::makeBytes(utf16Bytes(text));
        }
        if (s == SqlType::VarChar || s == SqlType::Text)
            return src.value;
        return Value::makeBytes(narrowBytes(text));
    }
    // Binary targets.
    std::string bytes;
    if (isBinary(s)) {
        if (col.type.length > 0 &&
            src.value.data().size() > static_cast<std::size_t>(col.type.length))
            throw errors::truncated();
        return src.value;
    }
    if (isInteger(s)) {
        int size = s == SqlType::BigInt     ? 8
                   : s == SqlType::SmallInt ? 2
                   : s == SqlType::Int      ? 4
                                            : 1;
        for (int k = size - 1; k >= 0; --k)
            bytes.push_back(static_cast<char>(static_cast<std::uint64_t>(src.value.i) >> (8 * k)));
    } else {
        bytes = src.value.data();
    }
    if (col.type.length > 0 && bytes.size() > static_cast<std::size_t>(col.type.length))
        throw errors::truncated();
    return Value::makeBytes(bytes);
}

bool matches(const Value& stored, const ColumnType& column, const Typed& operand) {
    if (stored.null || operand.value.null)
        return false;
    const SqlType c = column.type;
    const SqlType o = operand.type.type;
    Typed left{column, stored};
    if (c == SqlType::DateTime || o == SqlType::DateTime) {
        auto asDateTime = [](const Typed& v) {
            if (v.type.type == SqlType::DateTime)
                return v.value.i;
            if (isCharacter(v.type.type))
                return dateTimeFromText(textOf(v));
            throw errors::operandClash(typeName(v.type), "datetime");
        };
        return asDateTime(left) == asDateTime(operand);
    }
    if (isInteger(c) || isInteger(o)) {
        if (c == SqlType::Float || o == SqlType::Float) {
            double l = c == SqlType::Float ? stored.f
                                           : static_cast<double>(toInteger(left, SqlType::BigInt));
            double r = o == SqlType::Float
                           ? operand.value.f
                           : static_cast<double>(toInteger(operand, SqlType::BigInt));
            return l == r;
        }
        // The character (or binary) side converts to int, row by row for a column.
        SqlType target = isInteger(c) && isInteger(o) ? SqlType::BigInt : (isInteger(c) ? c : o);
        if (target == SqlType::Bit)
            target = SqlType::Int;
        return toInteger(left, target) == toInteger(operand, target);
    }
    if (c == SqlType::Float || o == SqlType::Float) {
        double l =
            c == SqlType::Float ? stored.f : std::strtod(toUtf8(asText(left)).c_str(), nullptr);
        double r = o == SqlType::Float ? operand.value.f
                                       : std::strtod(toUtf8(asText(operand)).c_str(), nullptr);
        return l == r;
    }
    if (c == SqlType::UniqueIdentifier || o == SqlType::UniqueIdentifier) {
        auto bytesOf = [](const Typed& v) {
            return v.type.type == SqlType::UniqueIdentifier || isBinary(v.type.type)
                       ? v.value.data()
                       : guidFromText(textOf(v));
        };
        return bytesOf(left) == bytesOf(operand);
    }
    if (isCharacter(c) && isCharacter(o))
        return indexKey(column, stored) == indexKey(operand.type, operand.value);
    return stored.data() == operand.value.data();
}

std::optional<std::string> indexKeyFor(const ColumnType& column, const Typed& operand) {
    if (operand.value.null)
        return std::nullopt;
    if (isInteger(column.type) && isInteger(operand.type.type))
        return indexKey(column, operand.value);
    if (isCharacter(column.type) && isCharacter(operand.type.type))
        return indexKey(operand.type, operand.value);
    if (isBinary(column.type) && isBinary(operand.type.type))
        return indexKey(column, operand.value);
    if (column.type == SqlType::UniqueIdentifier && operand.type.type == SqlType::UniqueIdentifier)
        return indexKey(column, operand.value);
    return std::nullopt;
}

} // namespace standin
