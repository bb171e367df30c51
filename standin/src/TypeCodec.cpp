#include "TypeCodec.h"

#include <cstring>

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

int intSize(SqlType t) {
    switch (t) {
    case SqlType::BigInt:
        return 8;
    case SqlType::SmallInt:
        return 2;
    case SqlType::TinyInt:
        return 1;
    case SqlType::Bit:
        return 1;
    default:
        return 4;
    }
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
    switch (t.type) {
    case SqlType::Int:
    case SqlType::BigInt:
    case SqlType::SmallInt:
    case SqlType::TinyInt:
        if (nullable) {
            w.u8(INTN);
            w.u8(static_cast<std::uint8_t>(intSize(t.type)));
        } else
            w.u8(t.type == SqlType::Int        ? INT4
                 : t.type == SqlType::BigInt   ? INT8
                 : t.type == SqlType::SmallInt ? INT2
                                               : INT1);
        return;
    case SqlType::Bit:
        if (nullable) {
            w.u8(BITN);
            w.u8(1);
        } else
            w.u8(BIT);
        return;
    case SqlType::Float:
        if (nullable) {
            w.u8(FLTN);
            w.u8(8);
        } else
            w.u8(FLT8);
        return;
    case SqlType::UniqueIdentifier:
        w.u8(GUIDN);
        w.u8(16);
        return;
    case SqlType::DateTime:
        if (nullable) {
            w.u8(DATETIMN);
            w.u8(8);
        } else
            w.u8(DATETIME);
        return;
    case SqlType::NVarChar:
        w.u8(NVARCHAR);
        w.u16(maxBytes(t));
        w.bytes(kCollation);
        return;
    case SqlType::VarChar:
        w.u8(BIGVARCHAR);
        w.u16(maxBytes(t));
        w.bytes(kCollation);
        return;
    case SqlType::VarBinary:
        w.u8(BIGVARBINARY);
        w.u16(maxBytes(t));
        return;
    case SqlType::NText:
        w.u8(NTEXT);
        w.u32(0x7FFFFFFE);
        w.bytes(kCollation);
        return;
    case SqlType::Text:
        w.u8(TEXT);
        w.u32(0x7FFFFFFF);
        w.bytes(kCollation);
        return;
    case SqlType::Image:
        w.u8(IMAGE);
        w.u32(0x7FFFFFFF);
        return;
    }
}

void writeValue(Writer& w, const ColumnType& t, bool nullable, const Value& v) {
    switch (t.type) {
    case SqlType::Int:
    case SqlType::BigInt:
    case SqlType::SmallInt:
    case SqlType::TinyInt:
    case SqlType::Bit: {
        int size = intSize(t.type);
        if (nullable) {
            if (v.null) {
                w.u8(0);
                return;
            }
            w.u8(static_cast<std::uint8_t>(size));
        }
        writeIntBytes(w, v.i, size);
        return;
    }
    case SqlType::Float: {
        if (nullable) {
            if (v.null) {
                w.u8(0);
                return;
            }
            w.u8(8);
        }
        std::uint64_t bits;
        std::memcpy(&bits, &v.f, 8);
        w.u64(bits);
        return;
    }
    case SqlType::UniqueIdentifier:
        if (v.null) {
            w.u8(0);
            return;
        }
        w.u8(16);
        w.bytes(v.data());
        return;
    case SqlType::DateTime:
        if (nullable) {
            if (v.null) {
                w.u8(0);
                return;
            }
            w.u8(8);
        }
        w.u32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v.i) >> 32));
        w.u32(static_cast<std::uint32_t>(v.i & 0xffffffff));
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
        if (v.null) {
            w.u8(0);
            return;
        }
        w.u8(16);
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
    case FLTN: {
        int size = code == FLTN ? r.u8() : 8;
        int len = code == FLTN ? r.u8() : 8;
        (void)size;
        Typed t{{SqlType::Float, 0}, {}};
        if (len == 8) {
            std::uint64_t bits = r.u64();
            double d;
            std::memcpy(&d, &bits, 8);
            t.value = Value::makeFloat(d);
        } else if (len == 4) {
            std::uint32_t bits = r.u32();
            float f;
            std::memcpy(&f, &bits, 4);
            t.value = Value::makeFloat(f);
        } else if (len != 0) {
            throw ProtocolError("bad float length");
        }
        return t;
    }
    case DATETIME:
    case DATETIMN: {
        int len = 8;
        if (code == DATETIMN) {
            r.u8(); // declared size
            len = r.u8();
        }
        Typed t{{SqlType::DateTime, 0}, {}};
        if (len == 8) {
            std::uint64_t days = r.u32();
            std::uint64_t ticks = r.u32();
            t.value = Value::makeInt(static_cast<std::int64_t>((days << 32) | ticks));
        } else if (len != 0) {
            throw ProtocolError("bad datetime length");
        }
        return t;
    }
    case GUIDN: {
        r.u8();
        Typed t{{SqlType::UniqueIdentifier, 0}, {}};
        int len = r.u8();
        if (len == 16)
            t.value = Value::makeBytes(std::string(r.bytes(16)));
        else if (len != 0)
            throw ProtocolError("bad uniqueidentifier length");
        return t;
    }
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
