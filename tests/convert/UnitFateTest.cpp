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
        text::ByteBuffer all;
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
        .count(text::ByteBuffer(std::vector<std::uint8_t>{0x41, 0x00, 0x42}), counts);
    EXPECT_EQ(counts.exact, 1u);
}

// What one value loses, unit by unit: best fit, the default character, each half of a surrogate
// pair, a double-byte character cut to its lead byte; at most `listed` of them named.
TEST(UnitFate, ValueLossesNameTheUnitsLostByPosition) {
    struct Case {
        unsigned codePage;
        std::u16string text;
        std::size_t bestFit, defaulted, firstByteOnly;
        std::vector<std::pair<char16_t, std::size_t>> first;
    } cases[] = {
        {1252, u"plain text, 9,50 \u20ac", 0, 0, 0, {}},
        {1252, u"Za\u017c\u00f3\u0142\u0107", 3, 0, 0, {{0x17c, 2}, {0x142, 4}, {0x107, 5}}},
        {1252, u"a\U0001FAB6b", 0, 2, 0, {{0xd83e, 1}, {0xdeb6, 2}}},
        {1252, u"\u4e00\u4e01x\u0101", 1, 2, 0, {{0x4e00, 0}, {0x4e01, 1}, {0x101, 3}}},
        {932, u"A\u65e5\u672c", 0, 0, 2, {{0x65e5, 1}, {0x672c, 2}}},
        {932, u"\uff71", 0, 0, 0, {}}, // half-width katakana: one byte, held
        {65001, u"\u00e9t\u00e9", 0, 0, 2, {{0xe9, 0}, {0xe9, 2}}},
        {1252,
         u"\u0101\u0101\u0101\u0101\u0101\u0101\u0101",
         7,
         0,
         0,
         {{0x101, 0}, {0x101, 1}, {0x101, 2}, {0x101, 3}, {0x101, 4}}},
    };
    for (const auto& c : cases) {
        const UnitFates fates(CodePage::load(c.codePage));
        text::ByteBuffer source;
        for (char16_t u : c.text) {
            const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(u),
                                           static_cast<std::uint8_t>(u >> 8)};
            source.write(bytes, 2);
        }
        ValueLosses losses;
        fates.losses(source, losses, 5);
        const std::string name = std::to_string(c.codePage) + " case " + std::to_string(&c - cases);
        EXPECT_EQ(losses.units, c.text.size()) << name;
        EXPECT_EQ(losses.bestFit, c.bestFit) << name;
        EXPECT_EQ(losses.defaulted, c.defaulted) << name;
        EXPECT_EQ(losses.firstByteOnly, c.firstByteOnly) << name;
        EXPECT_EQ(losses.exact(), c.first.empty()) << name;
        std::vector<std::pair<char16_t, std::size_t>> first;
        for (const auto& l : losses.first)
            first.emplace_back(l.unit, l.position);
        EXPECT_EQ(first, c.first) << name;
        // The dry run's totals count the same units.
        FateCounts counts;
        fates.count(source, counts);
        EXPECT_EQ(counts.bestFit, c.bestFit) << name;
        EXPECT_EQ(counts.defaulted, c.defaulted) << name;
        EXPECT_EQ(counts.firstByteOnly, c.firstByteOnly) << name;
    }
}

} // namespace
} // namespace quillmark::convert
