#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace crashreport {

// CRC-32 as in zip and PNG.
inline std::uint32_t crc32(const unsigned char* data, std::size_t size, std::uint32_t crc = 0) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

// The stamp in a program file: a marker, the checksum (little-endian) and a state. The checksum
// covers the whole file with the checksum and state bytes taken as 0xff.
inline constexpr std::size_t stampMarkerSize = 8;
inline constexpr std::size_t stampSize = 16;
inline constexpr unsigned char stampedState[4] = {'S', 'E', 'T', '!'};

inline std::uint32_t fileChecksum(const unsigned char* data, std::size_t size, std::size_t stampAt) {
    const unsigned char blank[stampSize - stampMarkerSize] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    std::uint32_t crc = crc32(data, stampAt + stampMarkerSize);
    crc = crc32(blank, sizeof blank, crc);
    const std::size_t rest = stampAt + stampSize;
    return crc32(data + rest, size - rest, crc);
}

} // namespace crashreport
