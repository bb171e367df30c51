#include "TypeCodec.h"

#include <cstring>
#include <stdexcept>

namespace standin {

const std::string kCollation("\x09\x04\xd0\x00\x34", 5);

namespace {

enum : std::uint8_t {
    INT1 = 0x30,
    BIT = 0x32,
    INT2 = 0x34,
    INT4 = 0x38,
    FLT8 = 0x3E,
    INT8 = 0x7F,
    GUIDN = 0x24,
    INTN = 0x26,
    BITN = 0x68,
    FLTN = 0x6D,
    DATETIME = 0x3D,
    DATETIMN = 0x6F,
    IMAGE = 0x22,
    TEXT = 0x23,
    NTEXT = 0x63,
    BIGVARBINARY = 0xA5,
    BIGVARCHAR = 0xA7,
    BIGBINARY = 0xAD,
    BIGCHAR = 0xAF,
    NVARCHAR = 0xE7,
    NCHAR = 0xEF,
};

constexpr std::uint64_t kPlpNull = ~0ull;
constexpr std::uint64_t kPlpUnknown = ~0ull - 1;

// How each type goes on the wire: a fixed-size type's code, and the code and size of its nullable
// twin; the other types have one code. A uniqueidentifier has no fixed twin.
struct WireType {
    SqlType type;
    std::uint8_t code;
    std::uint8_t nullableCode;
    std::uint8_t size;
};

constexpr WireType kWireTypes[] = {
    {SqlType::Int, INT4, INTN, 4},
    {SqlType::BigInt, INT8, INTN, 8},
    {SqlType::SmallInt, INT2, INTN, 2},
    {SqlType::TinyInt, INT1, INTN, 1},
    {SqlType::Bit, BIT, BITN, 1},
    {SqlType::Float, FLT8, FLTN, 8},
    {SqlType::DateTime, DATETIME, DATETIMN, 8},
    {SqlType::UniqueIdentifier, GUIDN, GUIDN, 16},
    {SqlType::NVarChar, NVARCHAR, NVARCHAR, 0},
    {SqlType::VarChar, BIGVARCHAR, BIGVARCHAR, 0},
    {SqlType::VarBinary, BIGVARBINARY, BIGVARBINARY, 0},
    {SqlType::NText, NTEXT, NTEXT, 0},
    {SqlType::Text, TEXT, TEXT, 0},
    {SqlType::Image, IMAGE, IMAGE, 0},
};

const WireType& wireType(SqlType t) {
    for (const auto& w : kWireTypes)
        if (w.type == t)
            return w;
    throw std::logic_error("a type without a wire code");
}

bool hasCollation(SqlType t) {
    return isUnicode(t) || t == SqlType::VarChar || t == SqlType::Text;
}

// The length byte of a nullable type's value, 0 for NULL; whether the value follows.
bool writeLengthOrNull(Writer& w, bool nullable, const Value& v, std::uint8_t length) {
    if (!nullable)
        return true;
    w.u8(v.null ? 0 : length);
    return !v.null;
}

void writeIntBytes(Writer& w, std::int64_t v, int size) {
    auto u = static_cast<std::uint64_t>(v);
    for (int k = 0; k < size; ++k)
        w.u8(static_cast<std::uint8_t>(u >> (8 * k)));
}

void writePlp(Writer& w, const Value& v) {
    if (v.null) {
        w.u64(kPlpNull);
        return;
    }
    const std::string& d = v.data();
    w.u64(d.size());
    // One chunk per value, as SQL Server does for data it has at hand; an empty value has none.
    if (!d.empty()) {
        w.u32(static_cast<std::uint32_t>(d.size()));
        w.bytes(d);
    }
    w.u32(0);
}

std::uint16_t maxBytes(const ColumnType& t) {
    if (t.length == kMax)
        return 0xFFFF;
    return static_cast<std::uint16_t>(t.type == SqlType::NVarChar ? t.length * 2 : t.length);
}

} // namespace

void writeTypeInfo(Writer& w, const ColumnType& t, bool nullable) {
    const WireType& wire = wireType(t.type);
    switch (t.type) {
    case SqlType::NVarChar:
    case SqlType::VarChar:
    case SqlType::VarBinary:
        w.u8(wire.code);
        w.u16(maxBytes(t));
        break;
    case SqlType::NText:
    case SqlType::Text:
    case SqlType::Image:
        w.u8(wire.code);
        w.u32(t.type == SqlType::NText ? 0x7FFFFFFE : 0x7FFFFFFF);
        break;
    default:
        if (nullable || wire.code == wire.nullableCode) {
            w.u8(wire.nullableCode);
            w.u8(wire.size);
        } else {
            w.u8(wire.code);
        }
    }
    if (hasCollation(t.type))
        w.bytes(kCollation);
}

void writeValue(Writer& w, const ColumnType& t, bool nullable, const Value& v) {
    switch (t.type) {
    case SqlType::Int:
    case SqlType::BigInt:
    case SqlType::SmallInt:
    case SqlType::TinyInt:
    case SqlType::Bit: {
        const std::uint8_t size = wireType(t.type).size;
        if (writeLengthOrNull(w, nullable, v, size))
            writeIntBytes(w, v.i, size);
        return;
    }
    case SqlType::Float:
        if (writeLengthOrNull(w, nullable, v, 8)) {
            std::uint64_t bits;
            std::memcpy(&bits, &v.f, 8);
            w.u64(bits);
        }
        return;
    case SqlType::UniqueIdentifier:
        if (writeLengthOrNull(w, true, v, 16))
            w.bytes(v.data());
        return;
    case SqlType::DateTime:
        if (writeLengthOrNull(w, nullable, v, 8)) {
            w.u32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v.i) >> 32));
            w.u32(static_cast<std::uint32_t>(v.i & 0xffffffff));
        }
        return;
    case SqlType::NVarChar:
    case SqlType::VarChar:
    case SqlType::VarBinary:
        if (t.length == kMax) {
            writePlp(w, v);
            return;
        }
        if (v.null) {
            w.u16(0xFFFF);
            return;
        }
        w.u16(static_cast<std::uint16_t>(v.data().size()));
        w.bytes(v.data());
        return;
    case SqlType::NText:
    case SqlType::Text:
    case SqlType::Image:
        if (!writeLengthOrNull(w, true, v, 16)) // the text pointer's length
            return;
        w.bytes(std::string(16, '\x01')); // text pointer: opaque to clients that only read
        w.bytes(std::string(8, '\0'));    // timestamp
        w.u32(static_cast<std::uint32_t>(v.data().size()));
        w.bytes(v.data());
        return;
    }
}

namespace {

std::string readPlp(Reader& r, bool& null) {
    std::uint64_t total = r.u64();
    null = total == kPlpNull;
    std::string out;
    if (null)
        return out;
    if (total != kPlpUnknown)
        out.reserve(static_cast<std::size_t>(total));
    for (;;) {
        std::uint32_t chunk = r.u32();
        if (chunk == 0)
            break;
        out.append(r.bytes(chunk));
    }
    return out;
}

std::int64_t readIntBytes(Reader& r, int size) {
    std::uint64_t u = 0;
    for (int k = 0; k < size; ++k)
        u |= static_cast<std::uint64_t>(r.u8()) << (8 * k);
    switch (size) {
    case 1:
        return static_cast<std::uint8_t>(u);
    case 2:
        return static_cast<std::int16_t>(u);
    case 4:
        return static_cast<std::int32_t>(u);
    default:
        return static_cast<std::int64_t>(u);
    }
}

// A nullable type's value comes after its declared size and its own length (0 for NULL); a fixed
// type's value has the type's size.
int valueLength(Reader& r, bool nullableType, int fixedSize) {
    if (!nullableType)
        return fixedSize;
    r.u8(); // declared size
    return r.u8();
}

// A float (8 bytes, or 4 for a real), datetime or uniqueidentifier of this length; 0 is NULL.
Value readFixed(Reader& r, SqlType type, int len) {
    if (len == 0)
        return Value::makeNull();
    switch (type) {
    case SqlType::Float:
        if (len == 8) {
            std::uint64_t bits = r.u64();
            double d;
            std::memcpy(&d, &bits, 8);
            return Value::makeFloat(d);
        }
        if (len == 4) {
            std::uint32_t bits = r.u32();
            float f;
            std::memcpy(&f, &bits, 4);
            return Value::makeFloat(f);
        }
        break;
    case SqlType::DateTime:
        if (len == 8) {
            std::uint64_t days = r.u32();
            std::uint64_t ticks = r.u32();
            return Value::makeInt(static_cast<std::int64_t>((days << 32) | ticks));
        }
        break;
    case SqlType::UniqueIdentifier:
        if (len == 16)
            return Value::makeBytes(std::string(r.bytes(16)));
        break;
    default:
        break;
    }
    throw ProtocolError("bad " + typeName({type, 0}) + " length");
}

SqlType intTypeOfSize(int size) {
    switch (size) {
    case 1:
        return SqlType::TinyInt;
    case 2:
        return SqlType::SmallInt;
    case 8:
        return SqlType::BigInt;
    default:
        return SqlType::Int;
    }
}

Typed readShortLen(Reader& r, ColumnType type, bool unicode) {
    std::uint16_t maxLen = r.u16();
    if (maxLen == 0xFFFF)
        type.length = kMax;
    else
        type.length = unicode ? maxLen / 2 : maxLen;
    if (type.type != SqlType::VarBinary)
        r.skip(5); // collation
    Typed t{type, {}};
    if (type.length == kMax) {
        bool null = false;
        std::string d = readPlp(r, null);
        if (!null)
            t.value = Value::makeBytes(std::move(d));
        return t;
    }
    std::uint16_t len = r.u16();
    if (len != 0xFFFF)
        t.value = Value::makeBytes(std::string(r.bytes(len)));
    return t;
}

Typed readLongLen(Reader& r, SqlType type) {
    r.u32(); // declared maximum
    if (type != SqlType::Image)
        r.skip(5);
    Typed t{{type, 0}, {}};
    std::uint32_t len = r.u32();
    if (len != 0xFFFFFFFF)
        t.value = Value::makeBytes(std::string(r.bytes(len)));
    return t;
}

} // namespace

Typed readParamValue(Reader& r) {
    std::uint8_t code = r.u8();
    switch (code) {
    case INT1:
        return {{SqlType::TinyInt, 0}, Value::makeInt(readIntBytes(r, 1))};
    case INT2:
        return {{SqlType::SmallInt, 0}, Value::makeInt(readIntBytes(r, 2))};
    case INT4:
        return {{SqlType::Int, 0}, Value::makeInt(readIntBytes(r, 4))};
    case INT8:
        return {{SqlType::BigInt, 0}, Value::makeInt(readIntBytes(r, 8))};
    case BIT:
        return {{SqlType::Bit, 0}, Value::makeInt(r.u8() != 0)};
    case INTN:
    case BITN: {
        int size = r.u8();
        Typed t{{code == BITN ? SqlType::Bit : intTypeOfSize(size), 0}, {}};
        int len = r.u8();
        if (len != 0)
            t.value = Value::makeInt(code == BITN ? r.u8() != 0 : readIntBytes(r, len));
        return t;
    }
    case FLT8:
    case FLTN:
        return {{SqlType::Float, 0}, readFixed(r, SqlType::Float, valueLength(r, code == FLTN, 8))};
    case DATETIME:
    case DATETIMN:
        return {{SqlType::DateTime, 0},
                readFixed(r, SqlType::DateTime, valueLength(r, code == DATETIMN, 8))};
    case GUIDN:
        return {{SqlType::UniqueIdentifier, 0},
                readFixed(r, SqlType::UniqueIdentifier, valueLength(r, true, 16))};
    case BIGVARBINARY:
    case BIGBINARY:
        return readShortLen(r, {SqlType::VarBinary, 0}, false);
    case BIGVARCHAR:
    case BIGCHAR:
        return readShortLen(r, {SqlType::VarChar, 0}, false);
    case NVARCHAR:
    case NCHAR:
        return readShortLen(r, {SqlType::NVarChar, 0}, true);
    case NTEXT:
        return readLongLen(r, SqlType::NText);
    case TEXT:
        return readLongLen(r, SqlType::Text);
    case IMAGE:
        return readLongLen(r, SqlType::Image);
    default:
        throw ProtocolError("parameter of unsupported type 0x" + std::to_string(code));
    }
}

} // namespace standin
