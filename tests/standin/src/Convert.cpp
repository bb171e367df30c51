/*
 * Converts values between SQL types in the manner of SQL Server and throws its errors where a
 * conversion is refused. assign prepares a value for a column: it settles NULL first, then lets
 * checkAssignable reject the type pair, and only then converts by target type. matches compares a
 * stored value with an operand, and indexKeyFor gives the key for finding the same rows through an
 * index when one key can stand for the operand. checkComparable looks at types only and is not
 * called by matches, so a caller has to run it separately. The functions keep no state between
 * calls.
 */
#include "Convert.h"

#include <cmath>
#include <cstdio>

#include "Catalog.h"
#include "SqlError.h"
#include "Text.h"

namespace standin {

namespace {

std::string baseName(SqlType t) { return typeName({t, 0}); }

std::u16string textOf(const Typed& v) {
    return isUnicode(v.type.type) ? fromUtf16Bytes(v.value.data()) : widenBytes(v.value.data());
}

// Accepts spaces and tabs at both ends, one optional sign and decimal digits. A lone sign fails,
// as does a space after the sign. toType serves only the error text.
std::int64_t parseInteger(const Typed& v, const std::string& toType) {
    std::u16string s = textOf(v);
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == u' ' || s[b] == u'\t')) ++b;
    while (e > b && (s[e - 1] == u' ' || s[e - 1] == u'\t')) --e;
    bool negative = false;
    std::size_t i = b;
    if (i < e && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    if (i == e) {
        if (b == e) return 0; // SQL Server converts '' to 0
        throw errors::conversionFailed(baseName(v.type.type), s, toType);
    }
    std::uint64_t value = 0;
    for (; i < e; ++i) {
        if (s[i] < u'0' || s[i] > u'9') throw errors::conversionFailed(baseName(v.type.type), s, toType);
        unsigned digit = s[i] - u'0';
        // Tests before multiplying, since unsigned arithmetic would wrap silently. The largest
        // value is 18446744073709551615, so after 1844674407370955161 a digit 5 is accepted and a
        // 6 throws.
        if (value > (UINT64_MAX - digit) / 10) throw errors::conversionOverflow(baseName(v.type.type), s, toType);
        value = value * 10 + digit;
    }
    // The negative side reaches one further: 9223372036854775808 is valid only with a minus sign.
    if (value > static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0))
        throw errors::conversionOverflow(baseName(v.type.type), s, toType);
    // Negating while still unsigned avoids signed overflow for the lowest bigint, whose magnitude
    // has no positive int64 counterpart.
    return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

// Targets without a case of their own get the range of int. Bit has no range error, as a nonzero
// value becomes 1. fromText picks the error that quotes the source text; otherwise src is unused.
std::int64_t checkedRange(std::int64_t v, SqlType t, bool fromText, const Typed& src) {
    std::int64_t lo = INT32_MIN, hi = INT32_MAX;
    switch (t) {
    case SqlType::BigInt: lo = INT64_MIN; hi = INT64_MAX; break;
    case SqlType::SmallInt: lo = INT16_MIN; hi = INT16_MAX; break;
    case SqlType::TinyInt: lo = 0; hi = 255; break;
    case SqlType::Bit: return v != 0;
    default: break;
    }
    if (v < lo || v > hi) {
        if (fromText) throw errors::conversionOverflow(baseName(src.type.type), textOf(src), baseName(t));
        throw errors::arithmeticOverflow(baseName(t));
    }
    return v;
}

std::int64_t toInteger(const Typed& v, SqlType target) {
    SqlType s = v.type.type;
    if (isInteger(s)) return checkedRange(v.value.i, target, false, v);
    if (s == SqlType::Float) return checkedRange(static_cast<std::int64_t>(std::trunc(v.value.f)), target, false, v);
    if (isCharacter(s)) return checkedRange(parseInteger(v, baseName(target)), target, true, v);
    if (isBinary(s)) {
        std::uint64_t u = 0;
        // The first byte is the most significant: 0x0102 gives 1 * 256 + 2 = 258, and an empty
        // value gives 0.
        for (unsigned char c : v.value.data()) u = (u << 8) | c;
        return static_cast<std::int64_t>(u);
    }
    throw errors::operandClash(typeName(v.type), baseName(target));
}

// Takes 36 characters with hyphens at fixed places, optionally in braces, and hex digits in either
// case. Anything else throws.
std::string guidFromText(const std::u16string& raw) {
    std::u16string s = raw;
    if (s.size() == 38 && s.front() == u'{' && s.back() == u'}') s = s.substr(1, 36);
    if (s.size() != 36) throw errors::guidConversion();
    std::string hex;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-') throw errors::guidConversion();
            continue;
        }
        bool ok = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!ok) throw errors::guidConversion();
        hex.push_back(static_cast<char>(c));
    }
    // The loop above has let through exactly 32 hex digits, so stoi cannot fail here.
    auto byteAt = [&](int k) { return static_cast<char>(std::stoi(hex.substr(2 * k, 2), nullptr, 16)); };
    std::string b(16, '\0');
    // The first three groups are stored with their bytes reversed: 6F9619FF becomes FF 19 96 6F,
    // because pair 0 goes to index 3. guidText uses the same table to read them back, so the two
    // must change together.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int k = 0; k < 16; ++k) b[order[k]] = byteAt(k);
    return b;
}

std::u16string integerText(std::int64_t v) { return toUtf16(std::to_string(v)); }

std::u16string floatText(double d) {
    char buf[32];
    // %g keeps six significant digits, so 1234567 prints as 1.23457e+06; 32 bytes are ample for
    // that form.
    std::snprintf(buf, sizeof buf, "%g", d);
    return toUtf16(buf);
}

// The value as text, for character targets.
std::u16string asText(const Typed& v) {
    SqlType s = v.type.type;
    if (isCharacter(s)) return textOf(v);
    if (isInteger(s)) return integerText(v.value.i);
    if (s == SqlType::Float) return floatText(v.value.f);
    if (s == SqlType::UniqueIdentifier) return guidText(v.value.data());
    return widenBytes(v.value.data());
}

} // namespace

std::u16string guidText(const std::string& b) {
    static const char* digits = "0123456789ABCDEF";
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::u16string out;
    // Stops at the first index beyond the data, so a value shorter than 16 bytes yields shortened
    // text instead of a read past its end.
    for (int k = 0; k < 16 && static_cast<std::size_t>(order[k]) < b.size(); ++k) {
        // A hyphen before pairs 4, 6, 8 and 10 gives groups of 8, 4, 4, 4 and 12 digits.
        if (k == 4 || k == 6 || k == 8 || k == 10) out.push_back(u'-');
        auto c = static_cast<unsigned char>(b[order[k]]);
        out.push_back(static_cast<char16_t>(digits[c >> 4]));
        out.push_back(static_cast<char16_t>(digits[c & 15]));
    }
    return out;
}

// Differs from asText in two ways: NULL gets a word of its own, and binary data is shown as hex,
// with an empty value as 0x, where asText widens the raw bytes.
std::u16string displayText(const Typed& v) {
    if (v.value.null) return u"NULL";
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

// Decides by type alone, without seeing the value. Character and binary data do not mix in either
// direction; which error is thrown depends on whether a large type is involved.
void checkAssignable(const ColumnType& from, const ColumnType& to) {
    SqlType f = from.type, t = to.type;
    if ((isBinary(f) && isCharacter(t)) || (isCharacter(f) && isBinary(t))) {
        if (isLob(f) || isLob(t)) throw errors::operandClash(typeName(from), typeName(to));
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
    // A NULL needs no type check, as it fits a nullable column whatever its declared type. table
    // and insert only shape the error.
    if (src.value.null) {
        if (!col.nullable) throw errors::nullNotAllowed(col.name, table, insert);
        return Value::makeNull();
    }
    checkAssignable(src.type, col.type);
    const SqlType t = col.type.type;
    const SqlType s = src.type.type;
    if (isInteger(t)) return Value::makeInt(toInteger(src, t));
    if (t == SqlType::Float) {
        if (isInteger(s)) return Value::makeFloat(static_cast<double>(src.value.i));
        if (s == SqlType::Float) return src.value;
        std::string text = toUtf8(asText(src));
        char* end = nullptr;
        double d = std::strtod(text.c_str(), &end);
        // The whole text must be consumed, so 1.5x fails. Empty text needs its own test, because
        // strtod then stops at the terminator and would pass as 0; integer targets do turn '' into
        // 0.
        if (text.empty() || *end != '\0')
            throw SqlError(8114, 5, 16, u"Error converting data type " + toUtf16(baseName(s)) + u" to float.");
        return Value::makeFloat(d);
    }
    if (t == SqlType::UniqueIdentifier) {
        if (s == SqlType::UniqueIdentifier) return src.value;
        if (isCharacter(s)) return Value::makeBytes(guidFromText(textOf(src)));
        std::string b = src.value.data();
        // Shorter binary data is filled with zero bytes and longer data loses its tail: 0x0102
        // becomes 01 02 and fourteen zeros.
        b.resize(16, '\0');
        return Value::makeBytes(b);
    }
    if (isCharacter(t)) {
        std::u16string text = asText(src);
        // The limit counts UTF-16 code units, so a character outside the basic plane uses two: an
        // a, an emoji and bc make 5 and do not fit nvarchar(4). Text that is too long throws and
        // is never shortened.
        std::size_t limit = col.type.length > 0 ? static_cast<std::size_t>(col.type.length) : SIZE_MAX;
        if (isLob(t) || col.type.length == kMax) limit = SIZE_MAX;
        if (text.size() > limit) throw errors::truncated();
        if (isUnicode(t)) {
            if (isUnicode(s)) return src.value; // stored exactly as sent
            return Value::makeBytes(utf16Bytes(text));
        }
        // Both sides hold single-byte text, so the bytes are kept without a detour through UTF-16.
        if (s == SqlType::VarChar || s == SqlType::Text) return src.value;
        return Value::makeBytes(narrowBytes(text));
    }
    // Binary targets.
    std::string bytes;
    if (isBinary(s)) {
        if (col.type.length > 0 && src.value.data().size() > static_cast<std::size_t>(col.type.length))
            throw errors::truncated();
        return src.value;
    }
    if (isInteger(s)) {
        int size = s == SqlType::BigInt ? 8 : s == SqlType::SmallInt ? 2 : s == SqlType::Int ? 4 : 1;
        // Writes the most significant byte first, the order toInteger reads: an int 258 becomes 00
        // 00 01 02.
        for (int k = size - 1; k >= 0; --k) bytes.push_back(static_cast<char>(static_cast<std::uint64_t>(src.value.i) >> (8 * k)));
    } else {
        bytes = src.value.data();
    }
    if (col.type.length > 0 && bytes.size() > static_cast<std::size_t>(col.type.length)) throw errors::truncated();
    return Value::makeBytes(bytes);
}

bool matches(const Value& stored, const ColumnType& column, const Typed& operand) {
    // As with = in SQL, NULL equals nothing, not even another NULL.
    if (stored.null || operand.value.null) return false;
    const SqlType c = column.type;
    const SqlType o = operand.type.type;
    Typed left{column, stored};
    if (isInteger(c) || isInteger(o)) {
        if (c == SqlType::Float || o == SqlType::Float) {
            double l = c == SqlType::Float ? stored.f : static_cast<double>(toInteger(left, SqlType::BigInt));
            double r = o == SqlType::Float ? operand.value.f : static_cast<double>(toInteger(operand, SqlType::BigInt));
            return l == r;
        }
        // The character (or binary) side converts to int, row by row for a column.
        SqlType target = isInteger(c) && isInteger(o) ? SqlType::BigInt : (isInteger(c) ? c : o);
        // Converting to bit would turn each nonzero number into 1, so the text '2' would equal a
        // bit of 1. As int, 2 and 1 stay different.
        if (target == SqlType::Bit) target = SqlType::Int;
        // Both conversions can throw, so text that is no number fails the comparison when its row
        // is reached instead of counting as unequal.
        return toInteger(left, target) == toInteger(operand, target);
    }
    if (c == SqlType::Float || o == SqlType::Float) {
        double l = c == SqlType::Float ? stored.f : std::strtod(toUtf8(asText(left)).c_str(), nullptr);
        double r = o == SqlType::Float ? operand.value.f : std::strtod(toUtf8(asText(operand)).c_str(), nullptr);
        return l == r;
    }
    if (c == SqlType::UniqueIdentifier || o == SqlType::UniqueIdentifier) {
        // Text is parsed to the stored byte order first, so letter case and braces make no
        // difference, and malformed text throws.
        auto bytesOf = [](const Typed& v) {
            return v.type.type == SqlType::UniqueIdentifier || isBinary(v.type.type) ? v.value.data() : guidFromText(textOf(v));
        };
        return bytesOf(left) == bytesOf(operand);
    }
    // Equality is defined by the index key, which keeps this result in step with lookups through
    // indexKeyFor.
    if (isCharacter(c) && isCharacter(o)) return indexKey(column, stored) == indexKey(operand.type, operand.value);
    return stored.data() == operand.value.data();
}

// nullopt means that no single key fits, not that no row matches. In a varchar column '7' and
// '007' both match the integer 7 but are different texts, so such a search has to compare rows
// with matches. A NULL operand has no key either.
std::optional<std::string> indexKeyFor(const ColumnType& column, const Typed& operand) {
    if (operand.value.null) return std::nullopt;
    if (isInteger(column.type) && isInteger(operand.type.type)) return indexKey(column, operand.value);
    // The operand's bytes are in its own encoding, so its own type goes with them; the integer
    // case passes the column's type instead.
    if (isCharacter(column.type) && isCharacter(operand.type.type)) return indexKey(operand.type, operand.value);
    if (isBinary(column.type) && isBinary(operand.type.type)) return indexKey(column, operand.value);
    if (column.type == SqlType::UniqueIdentifier && operand.type.type == SqlType::UniqueIdentifier)
        return indexKey(column, operand.value);
    return std::nullopt;
}

} // namespace standin
