#pragma once

#include "convert/ByteBuffer.h"
#include "convert/CodePage.h"

#include <array>
#include <cstdint>

namespace quillmark::convert {

// What the conversion of one code unit on its own does to it: the code page holds it (its bytes
// turn back into the same unit), gives a best-fit character in its place, or gives the default
// character. A double-byte character that the code page holds counts as held, although only its
// lead byte is written.
enum class UnitFate : std::uint8_t { Exact, BestFit, Default };

struct FateCounts {
    std::uint64_t exact = 0;
    std::uint64_t bestFit = 0;
    std::uint64_t defaulted = 0;

    FateCounts& operator+=(const FateCounts& other) noexcept {
        exact += other.exact;
        bestFit += other.bestFit;
        defaulted += other.defaulted;
        return *this;
    }
};

// The fate of every code unit in one code page, worked out once from the code page's own
// conversions in both directions.
class UnitFates {
  public:
    explicit UnitFates(const CodePage& codePage);

    UnitFate of(char16_t unit) const noexcept { return fates_[unit]; }
    // Adds the fates of the code units of UTF-16LE bytes, as NarrowText reads them (an odd last
    // byte belongs to no unit).
    void count(const ByteBuffer& source, FateCounts& counts) const noexcept;

  private:
    std::array<UnitFate, 65536> fates_{};
};

} // namespace quillmark::convert
