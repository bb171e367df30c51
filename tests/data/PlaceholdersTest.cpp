#include "Placeholders.h"

#include <gtest/gtest.h>

using namespace quillmark::data;

TEST(Placeholders, NamedParametersBecomeMarkersInOrder) {
    const auto p = parsePlaceholders(u"UPDATE [t] SET [c] = :content WHERE [k] = :key");
    EXPECT_EQ(p.sql, u"UPDATE [t] SET [c] = ? WHERE [k] = ?");
    EXPECT_EQ(p.names, (std::vector<std::u16string>{u"content", u"key"}));
    EXPECT_EQ(p.markers, (std::vector<std::size_t>{0, 1}));
}

TEST(Placeholders, QuotedPartsAndCommentsAreLeftAlone) {
    const auto p = parsePlaceholders(u"UPDATE [a:b]]:c] SET \"x:y\" = ':z' /* :no */ -- :none\n "
                                     u"WHERE k = :key AND j::int = :key");
    EXPECT_EQ(
        p.sql,
        u"UPDATE [a:b]]:c] SET \"x:y\" = ':z' /* :no */ -- :none\n WHERE k = ? AND j::int = ?");
    EXPECT_EQ(p.names, (std::vector<std::u16string>{u"key"}));
    EXPECT_EQ(p.markers, (std::vector<std::size_t>{0, 0}));
}
