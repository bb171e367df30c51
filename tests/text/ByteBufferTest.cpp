#include "text/ByteBuffer.h"

#include <gtest/gtest.h>
#include <string>

using quillmark::text::ByteBuffer;

namespace {

std::string text(const ByteBuffer& b) {
    return std::string(b.bytes().begin(), b.bytes().end());
}

} // namespace

TEST(ByteBuffer, WritesGrowFromThePosition) {
    ByteBuffer b;
    b.write("abc", 3);
    EXPECT_EQ(b.size(), 3u);
    b.write("d", 1); // the position is past what was written
    EXPECT_EQ(text(b), "abcd");
    b.seek(1);
    b.write("XYZW", 4); // overwrites "bcd" and grows by one
    EXPECT_EQ(text(b), "aXYZW");
    EXPECT_THROW(b.seek(6), std::out_of_range);
}

TEST(ByteBuffer, ShrinkingClampsThePositionAndClearEmpties) {
    ByteBuffer b;
    b.write("abcdef", 6);
    b.setSize(2);
    b.write("!", 1); // at the new end
    EXPECT_EQ(text(b), "ab!");
    b.setSize(4);
    EXPECT_EQ(b.data()[3], 0); // new bytes are zero, not the old "d"
    b.clear();
    EXPECT_EQ(b.size(), 0u);
    b.write("z", 1); // from the start again
    EXPECT_EQ(text(b), "z");
}
