#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillmark::convert::tables {

// A code page as generated from Microsoft's best-fit files. Both tables are runs over consecutive
// keys: KEY, COUNT, then COUNT values; a COUNT with its top bit set is a linear run, followed by
// its first value alone. Multi-byte keys are a byte, or lead << 8 | trail.
struct CodePageData {
    unsigned number;
    bool doubleByte;
    std::uint16_t defaultByte;
    std::uint16_t defaultUnit;
    std::span<const std::uint16_t> wideToMulti;
    std::span<const std::uint16_t> multiToWide;
    std::span<const std::uint8_t> leadRanges; // pairs of first and last lead byte
};

const CodePageData* findCodePage(unsigned number);

} // namespace quillmark::convert::tables
