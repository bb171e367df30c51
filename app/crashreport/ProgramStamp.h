#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <zlib.h>

namespace quillmark::crashreport {

// CRC-32 as in zip and PNG, carried on from `crc`.
inline std::uint32_t crc32(const unsigned char* data, std::size_t size, std::uint32_t crc = 0) {
    return static_cast<std::uint32_t>(crc32_z(crc, data, size));
}

// The stamp in a program file, written by quillmark-stamp after linking and checked at start: a
// marker, the checksum (little-endian) and a state, which is 0xff bytes until the file is stamped.
// The checksum covers the whole file with the checksum and state bytes taken as unstamped. The
// program must hold the marker once only, in its stamp: the marker is made by a function, as a
// constant variable would be written into the debug information too.
inline constexpr std::size_t stampMarkerSize = 8;
constexpr std::array<unsigned char, stampMarkerSize> stampMarker() {
    return {'Q', 'M', 'S', 'T', 'A', 'M', 'P', '1'};
}
inline constexpr std::size_t stampChecksumAt = stampMarkerSize;
inline constexpr std::size_t stampStateAt = stampChecksumAt + 4;
inline constexpr std::size_t stampSize = stampStateAt + 4;
inline constexpr unsigned char stampedState[4] = {'S', 'E', 'T', '!'};

// The checksum and state bytes as linked, before the stamper fills them in.
constexpr std::array<unsigned char, stampSize - stampChecksumAt> unstampedTail() {
    std::array<unsigned char, stampSize - stampChecksumAt> tail{};
    tail.fill(0xff);
    return tail;
}

// A plain array inside, so that the program's own copy can be volatile.
struct StampBytes {
    unsigned char bytes[stampSize];
};

// The stamp as the program is linked with it: the marker, then the unstamped tail.
constexpr StampBytes unstampedStamp() {
    StampBytes stamp{};
    const auto marker = stampMarker();
    const auto tail = unstampedTail();
    for (std::size_t i = 0; i < stampMarkerSize; ++i)
        stamp.bytes[i] = marker[i];
    for (std::size_t i = 0; i < tail.size(); ++i)
        stamp.bytes[stampChecksumAt + i] = tail[i];
    return stamp;
}

inline bool isStamped(const unsigned char* stamp) {
    return std::memcmp(stamp + stampStateAt, stampedState, sizeof stampedState) == 0;
}

inline std::uint32_t storedChecksum(const unsigned char* stamp) {
    const unsigned char* c = stamp + stampChecksumAt;
    return c[0] | c[1] << 8 | c[2] << 16 | static_cast<std::uint32_t>(c[3]) << 24;
}

inline void writeStamp(unsigned char* stamp, std::uint32_t checksum) {
    for (std::size_t i = 0; i < 4; ++i)
        stamp[stampChecksumAt + i] = static_cast<unsigned char>(checksum >> (8 * i));
    std::memcpy(stamp + stampStateAt, stampedState, sizeof stampedState);
}

// Only the tail is made here, never the whole stamp: a second marker in the program would make
// it unstampable.
inline std::uint32_t fileChecksum(const unsigned char* data, std::size_t size,
                                  std::size_t stampAt) {
    const auto blank = unstampedTail();
    std::uint32_t crc = crc32(data, stampAt + stampChecksumAt);
    crc = crc32(blank.data(), blank.size(), crc);
    const std::size_t rest = stampAt + stampSize;
    return crc32(data + rest, size - rest, crc);
}

} // namespace quillmark::crashreport
