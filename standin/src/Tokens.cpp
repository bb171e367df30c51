#include "Tokens.h"

#include "TypeCodec.h"

namespace standin {

namespace {

// A token whose body follows its length in two bytes: `body` writes it.
template <class Body> void writeSized(Writer& w, std::uint8_t token, Body body) {
    w.u8(token);
    const std::size_t at = w.size();
    w.u16(0);
    body();
    w.patch16(at, static_cast<std::uint16_t>(w.size() - at - 2));
}

void writeByteString(Writer& w, const std::string& bytes) {
    w.u8(static_cast<std::uint8_t>(bytes.size()));
    w.bytes(bytes);
}

} // namespace

void writeMessage(Writer& w, std::uint8_t token, const Message& m, const std::u16string& server) {
    writeSized(w, token, [&] {
        w.u32(static_cast<std::uint32_t>(m.number));
        w.u8(m.state);
        w.u8(m.severity);
        w.usVarchar(m.text);
        w.bVarchar(server);
        w.bVarchar(u"");
        w.u32(1); // line
    });
}

void writeEnvChange(Writer& w, std::uint8_t type, const std::u16string& now,
                    const std::u16string& before) {
    writeSized(w, kTokenEnvChange, [&] {
        w.u8(type);
        w.bVarchar(now);
        w.bVarchar(before);
    });
}

void writeEnvChangeBytes(Writer& w, std::uint8_t type, const std::string& now,
                         const std::string& before) {
    writeSized(w, kTokenEnvChange, [&] {
        w.u8(type);
        writeByteString(w, now);
        writeByteString(w, before);
    });
}

void writeLoginAck(Writer& w, std::uint32_t tdsVersion, int productMajorVersion) {
    writeSized(w, kTokenLoginAck, [&] {
        w.u8(1); // SQL_TSQL
        for (int shift = 24; shift >= 0; shift -= 8)
            w.u8(static_cast<std::uint8_t>(tdsVersion >> shift));
        w.bVarchar(u"Microsoft SQL Server");
        w.u8(static_cast<std::uint8_t>(productMajorVersion));
        w.u8(0);
        w.u8(0x07);
        w.u8(0xD0); // 15.0.2000 by default
    });
}

void writeSspi(Writer& w, const std::string& token) {
    writeSized(w, kTokenSspi, [&] { w.bytes(token); });
}

void writeDone(Writer& w, std::uint8_t token, std::uint16_t status, std::uint16_t command,
               std::uint64_t count) {
    w.u8(token);
    w.u16(status);
    w.u16(command);
    w.u64(count);
}

void writeColMetadata(Writer& w, const std::vector<ResultColumn>& columns) {
    w.u8(kTokenColMetadata);
    w.u16(static_cast<std::uint16_t>(columns.size()));
    for (const auto& c : columns) {
        w.u32(0); // user type
        std::uint16_t flags = c.nullable ? 0x0001 : 0;
        if (!c.table.empty())
            flags |= 0x0008; // updatability unknown
        if (c.hidden)
            flags |= 0x2000;
        w.u16(flags);
        writeTypeInfo(w, c.type, c.nullable);
        if (isLob(c.type.type)) {
            w.u8(1);
            w.usVarchar(c.table);
        }
        w.bVarchar(c.name);
    }
}

void writeTabNameAndColInfo(Writer& w, const std::u16string& table,
                            const std::vector<ResultColumn>& columns) {
    writeSized(w, kTokenTabName, [&] {
        w.u8(1); // one part
        w.usVarchar(table);
    });
    writeSized(w, kTokenColInfo, [&] {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            w.u8(static_cast<std::uint8_t>(i + 1));
            w.u8(columns[i].hidden ? 0 : 1);
            w.u8(columns[i].hidden ? 0x14 : 0x00); // hidden expression
        }
    });
}

void writeRow(Writer& w, const std::vector<ResultColumn>& columns,
              const std::vector<Value>& values) {
    w.u8(kTokenRow);
    for (std::size_t i = 0; i < columns.size(); ++i)
        writeValue(w, columns[i].type, columns[i].nullable, values[i]);
}

void writeReturnStatus(Writer& w, std::int32_t status) {
    w.u8(kTokenReturnStatus);
    w.u32(static_cast<std::uint32_t>(status));
}

void writeReturnValue(Writer& w, std::uint16_t ordinal, const std::u16string& name,
                      const ColumnType& type, const Value& value) {
    w.u8(kTokenReturnValue);
    w.u16(ordinal);
    w.bVarchar(name);
    w.u8(0x01); // output parameter
    w.u32(0);
    w.u16(0x0001);
    writeTypeInfo(w, type, true);
    writeValue(w, type, true, value);
}

} // namespace standin
