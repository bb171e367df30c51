#include "convert/UnitFate.h"

#include "convert/NarrowText.h"

#include <gtest/gtest.h>

namespace quillmark::convert {
namespace {

// A code unit is held, best-fitted or defaulted in the way the narrowing shows it.
TEST(UnitFate, EachUnitIsHeldBestFittedOrDefaulted) {
    const struct {
        unsigned codePage;
        char16_t unit;
        UnitFate fate;
    } cases[] = {
        {1252, u'A', UnitFate::Exact},      {1252, u'?', UnitFate::Exact},
        {1252, 0x20ac, UnitFate::Exact},    {1252, 0x0100, UnitFate::BestFit},
        {1252, 0x4e00, UnitFate::Default},  {1252, 0xd83d, UnitFate::Default},
        {1252, 0x0000, UnitFate::Exact},    {1251, 0x0416, UnitFate::Exact},
        {932, 0x65e5, UnitFate::Exact},     {65001, 0x00e9, UnitFate::Exact},
        {65001, 0xdc00, UnitFate::Default}, {65001, 0xfffd, UnitFate::Exact},
    };
    for (const auto& c : cases) {
        const UnitFates fates(CodePage::load(c.codePage));
        EXPECT_EQ(fates.of(c.unit), c.fate) << c.codePage << " U+" << std::hex << unsigned(c.unit);
    }
}

// Across every unit of a code page: a held unit narrows to a byte that is not the default
// character unless the unit is that character, and a defaulted unit narrows to it.
TEST(UnitFate, AgreesWithTheNarrowingOverEveryUnit) {
    for (unsigned number : {1250u, 1252u, 1253u, 874u}) {
        const CodePage page = CodePage::load(number);
        const UnitFates fates(page);
        FateCounts counts;
        ByteBuffer all;
        all.setSize(2 * 65536);
        for (unsigned u = 0; u < 65536; ++u) {
            all.data()[2 * u] = static_cast<std::uint8_t>(u);
            all.data()[2 * u + 1] = static_cast<std::uint8_t>(u >> 8);
            if (fates.of(static_cast<char16_t>(u)) == UnitFate::Default) {
                EXPECT_EQ(page.firstByte(static_cast<char16_t>(u)), 0x3f) << number << " " << u;
            } else if (u != u'?') {
                EXPECT_NE(page.firstByte(static_cast<char16_t>(u)), 0x3f) << number << " " << u;
            }
        }
        fates.count(all, counts);
        EXPECT_EQ(counts.exact + counts.bestFit + counts.defaulted, 65536u);
        EXPECT_GE(counts.exact, 256u - 5u)
            << number; // a single-byte page holds nearly all its bytes
        EXPECT_GT(counts.bestFit, 0u) << number;
    }
    // An odd last byte is no unit.
    FateCounts counts;
    UnitFates(CodePage::load(1252))
        .count(ByteBuffer(std::vector<std::uint8_t>{0x41, 0x00, 0x42}), counts);
    EXPECT_EQ(counts.exact, 1u);
}

} // namespace
} // namespace quillmark::convert
