#pragma once

#include "convert/CodePage.h"
#include "text/ByteBuffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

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
    // Of the exact ones, those held in more than one byte, of which only the first is written.
    std::uint64_t firstByteOnly = 0;

    FateCounts& operator+=(const FateCounts& other) noexcept {
        exact += other.exact;
        bestFit += other.bestFit;
        defaulted += other.defaulted;
        firstByteOnly += other.firstByteOnly;
        return *this;
    }
};

// A code unit of one value that its conversion does not keep, by its index among the value's
// code units.
struct LostUnit {
    char16_t unit = 0;
    std::size_t position = 0;
};

// What the conversion of one value loses: how many of its code units become a best-fit or the
// default character, how many are held in more than one byte of which only the first is written
// (a double-byte character cut to its lead byte), and the first of all these units.
struct ValueLosses {
    std::size_t units = 0;
    std::size_t bestFit = 0;
    std::size_t defaulted = 0;
    std::size_t firstByteOnly = 0;
    std::vector<LostUnit> first;

    bool exact() const noexcept { return bestFit + defaulted + firstByteOnly == 0; }
};

// The fate of every code unit in one code page, worked out once from the code page's own
// conversions in both directions.
class UnitFates {
  public:
    explicit UnitFates(const CodePage& codePage);

    UnitFate of(char16_t unit) const noexcept { return fates_[unit]; }
    // Held, but in more than one byte: only the first is written.
    bool firstByteOnly(char16_t unit) const noexcept { return multiByte_[unit]; }
    // Adds the fates of the code units of UTF-16LE bytes, as NarrowText reads them (an odd last
    // byte belongs to no unit).
    void count(const text::ByteBuffer& source, FateCounts& counts) const noexcept;
    // What the conversion of one value loses, with at most `listed` of the units it loses.
    void losses(const text::ByteBuffer& source, ValueLosses& out, std::size_t listed) const;

  private:
    std::array<UnitFate, 65536> fates_{};
    std::array<bool, 65536> multiByte_{};
};

} // namespace quillmark::convert
