#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace standin {

enum class SqlType {
    Int,
    BigInt,
    SmallInt,
    TinyInt,
    Bit,
    NVarChar,
    VarChar,
    VarBinary,
    NText,
    Text,
    Image,
    UniqueIdentifier,
    Float,
    DateTime, // days since 1900-01-01 in the high 32 bits of `i`, 1/300 s since midnight in the low
};

constexpr int kMax = -1; // length of the (max) types

struct ColumnType {
    SqlType type = SqlType::Int;
    int length = 0; // characters or bytes for (n) types, kMax for (max); unused otherwise
    bool operator==(const ColumnType&) const = default;
};

bool isInteger(SqlType t);
bool isCharacter(SqlType t); // nvarchar, varchar, ntext, text
bool isUnicode(SqlType t);   // nvarchar, ntext
bool isBinary(SqlType t);    // varbinary, image
bool isLob(SqlType t);       // ntext, text, image
bool isMax(const ColumnType& t);
// The name SQL Server uses in its messages: "int", "nvarchar", "varbinary(max)".
std::string typeName(const ColumnType& t);

// A stored value. Integers and bit in `i`, float in `f`; text, binary and uniqueidentifier as
// bytes (UTF-16LE for the Unicode types, one byte per character for the others, the 16 bytes of a
// GUID in SQL Server's order). Bytes are shared, so copying a row is cheap.
struct Value {
    bool null = true;
    std::int64_t i = 0;
    double f = 0;
    std::shared_ptr<const std::string> bytes;

    static Value makeNull() { return {}; }
    static Value makeInt(std::int64_t v) {
        Value r;
        r.null = false;
        r.i = v;
        return r;
    }
    static Value makeFloat(double v) {
        Value r;
        r.null = false;
        r.f = v;
        return r;
    }
    static Value makeBytes(std::string b) {
        Value r;
        r.null = false;
        r.bytes = std::make_shared<const std::string>(std::move(b));
        return r;
    }
    const std::string& data() const {
        static const std::string empty;
        return bytes ? *bytes : empty;
    }
};

// A value together with the type it has in an expression.
struct Typed {
    ColumnType type;
    Value value;
};

} // namespace standin
