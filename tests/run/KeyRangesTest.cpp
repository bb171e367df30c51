#include "run/KeyRanges.h"

#include "run/Statements.h"

#include <gtest/gtest.h>
#include <limits>

using quillmark::run::KeyRange;
using quillmark::run::splitKeys;

namespace {

// Every key from the smallest to the largest lies in exactly one range, and keys outside the
// bounds (rows added while the run goes) still find the first or the last.
void expectCovers(const std::vector<KeyRange>& ranges, std::int64_t lo, std::int64_t hi) {
    ASSERT_FALSE(ranges.empty());
    EXPECT_FALSE(ranges.front().from);
    EXPECT_FALSE(ranges.back().to);
    for (std::size_t i = 1; i < ranges.size(); ++i) {
        ASSERT_TRUE(ranges[i].from && ranges[i - 1].to);
        EXPECT_EQ(*ranges[i].from, *ranges[i - 1].to);
        EXPECT_LE(*ranges[i].from, hi);
        EXPECT_GT(*ranges[i].from, lo);
    }
}

TEST(KeyRanges, SplitTheKeysSpanEvenlyWithOpenEnds) {
    const struct {
        std::int64_t lo, hi;
        unsigned parts;
        std::size_t expected;
    } cases[] = {
        {1, 20000, 4, 4},
        {1, 20000, 1, 1},
        {-50, 49, 8, 8},
        {7, 7, 4, 1},
        {1, 3, 8, 3},
        {0, 1, 2, 2},
        {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 4, 4},
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 3, 3},
    };
    for (const auto& c : cases) {
        const auto ranges = splitKeys(c.lo, c.hi, c.parts);
        EXPECT_EQ(ranges.size(), c.expected) << c.lo << ".." << c.hi << " / " << c.parts;
        expectCovers(ranges, c.lo, c.hi);
    }
    const auto four = splitKeys(1, 20000, 4);
    EXPECT_EQ(four[1].text(), "[5001, 10001)");
    EXPECT_EQ(four[0].text(), "[..., 5001)");
    EXPECT_EQ(four[3].text(), "[15001, ...)");
    // No keys (an empty table): one range over everything.
    EXPECT_TRUE(splitKeys(std::nullopt, std::nullopt, 4).at(0).whole());
}

TEST(KeyRanges, ARangeBecomesTheSelectsWhereClause) {
    const quillmark::run::TableNames names{u"t]x", u"id", u"src", u"dst"};
    EXPECT_EQ(quillmark::run::selectSql(names, KeyRange{}), u"SELECT [id], [src] FROM [t]]x]");
    EXPECT_EQ(quillmark::run::selectSql(names, KeyRange{-5, 10}),
              u"SELECT [id], [src] FROM [t]]x] WHERE [id] >= -5 AND [id] < 10");
    EXPECT_EQ(quillmark::run::selectSql(names, KeyRange{std::nullopt, 10}),
              u"SELECT [id], [src] FROM [t]]x] WHERE [id] < 10");
    EXPECT_EQ(quillmark::run::selectSql(names, KeyRange{3, std::nullopt}),
              u"SELECT [id], [src] FROM [t]]x] WHERE [id] >= 3");
}

} // namespace
