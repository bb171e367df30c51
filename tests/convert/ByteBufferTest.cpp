#include "convert/ByteBuffer.h"

#include <gtest/gtest.h>

using quillmark::convert::ByteBuffer;

TEST(ByteBuffer, WritesGrowReadsStopAtTheEnd) {
    ByteBuffer b;
    b.write("abc", 3);
    EXPECT_EQ(b.size(), 3u);
    EXPECT_EQ(b.position(), 3u);
    b.seek(1);
    b.write("XYZ", 3); // overwrites "bc" and grows by one
    ASSERT_EQ(b.size(), 4u);
    b.seek(0);
    char out[8] = {};
    EXPECT_EQ(b.read(out, sizeof out), 4u);
    EXPECT_STREQ(out, "aXYZ");
    EXPECT_EQ(b.read(out, 1), 0u);
    EXPECT_THROW(b.seek(5), std::out_of_range);
}

TEST(ByteBuffer, ShrinkingClampsThePositionAndClearEmpties) {
    ByteBuffer b;
    b.write("abcdef", 6);
    b.setSize(2);
    EXPECT_EQ(b.position(), 2u);
    b.setSize(4);
    EXPECT_EQ(b.data()[2], 0); // new bytes are zero, not the old "c"
    b.clear();
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.position(), 0u);
}
