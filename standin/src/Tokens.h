#pragma once

#include "Bytes.h"
#include "Executor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

enum : std::uint8_t {
    kTokenColMetadata = 0x81,
    kTokenReturnStatus = 0x79,
    kTokenError = 0xAA,
    kTokenInfo = 0xAB,
    kTokenReturnValue = 0xAC,
    kTokenTabName = 0xA4,
    kTokenColInfo = 0xA5,
    kTokenLoginAck = 0xAD,
    kTokenFeatureExtAck = 0xAE,
    kTokenRow = 0xD1,
    kTokenEnvChange = 0xE3,
    kTokenSspi = 0xED,
    kTokenDone = 0xFD,
    kTokenDoneProc = 0xFE,
    kTokenDoneInProc = 0xFF,
};

enum : std::uint16_t {
    kDoneFinal = 0x00,
    kDoneMore = 0x01,
    kDoneError = 0x02,
    kDoneInXact = 0x04,
    kDoneCount = 0x10,
    kDoneAttn = 0x20,
    kDoneSrvError = 0x100,
};

struct Message {
    std::int32_t number;
    std::uint8_t state;
    std::uint8_t severity;
    std::u16string text;
};

void writeMessage(Writer& w, std::uint8_t token, const Message& m, const std::u16string& server);
void writeEnvChange(Writer& w, std::uint8_t type, const std::u16string& now,
                    const std::u16string& before);
void writeEnvChangeBytes(Writer& w, std::uint8_t type, const std::string& now,
                         const std::string& before);
void writeLoginAck(Writer& w, std::uint32_t tdsVersion, int productMajorVersion);
// A GSS-API token of an integrated login's handshake.
void writeSspi(Writer& w, const std::string& token);
void writeDone(Writer& w, std::uint8_t token, std::uint16_t status, std::uint16_t command,
               std::uint64_t count);
void writeColMetadata(Writer& w, const std::vector<ResultColumn>& columns);
// Browse information: the table the columns come from and which of them are hidden.
void writeTabNameAndColInfo(Writer& w, const std::u16string& table,
                            const std::vector<ResultColumn>& columns);
void writeRow(Writer& w, const std::vector<ResultColumn>& columns,
              const std::vector<Value>& values);
void writeReturnStatus(Writer& w, std::int32_t status);
void writeReturnValue(Writer& w, std::uint16_t ordinal, const std::u16string& name,
                      const ColumnType& type, const Value& value);

} // namespace standin
