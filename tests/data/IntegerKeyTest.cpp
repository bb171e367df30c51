#include "IntegerText.h"
#include "data/DataError.h"

#include <gtest/gtest.h>

using namespace quillmark::data;

TEST(IntegerKey, AcceptsDecimalTextInTheSignedRange) {
    EXPECT_EQ(parseInteger(u"0"), 0);
    EXPECT_EQ(parseInteger(u"  42 "), 42);
    EXPECT_EQ(parseInteger(u"-2147483648"), INT32_MIN);
    EXPECT_EQ(parseInteger(u"+2147483647"), INT32_MAX);
    EXPECT_EQ(parseInteger(u"17.000"), 17);
}

TEST(IntegerKey, RejectsEverythingElseWithTheValueInTheMessage) {
    for (std::u16string text :
         {u"", u"abc", u"12a", u"2147483648", u"-2147483649", u"1.5", u"- 1",
          u"99999999999999999999", u"{6F9619FF-8B86-D011-B42D-00C04FC964FF}"}) {
        try {
            parseInteger(text);
            ADD_FAILURE() << "accepted";
        } catch (const FieldError& e) {
            EXPECT_EQ(e.what(), "'" + std::string(text.begin(), text.end()) +
                                    "' is not a valid integer value");
        }
    }
}
