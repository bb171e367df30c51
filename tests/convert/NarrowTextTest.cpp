#include "convert/NarrowText.h"

#include "Utf16Le.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using quillmark::convert::CodePage;
using quillmark::text::ByteBuffer;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes narrow(const Bytes& in, unsigned codePage) {
    ByteBuffer source(in);
    ByteBuffer output;
    NarrowText(source, output, CodePage::load(codePage));
    return Bytes(output.bytes().begin(), output.bytes().end());
}

Bytes utf16(std::u16string_view text) {
    return testsupport::utf16le<Bytes>(text);
}

struct Case {
    const char* name;
    unsigned codePage;
    Bytes input;
    Bytes expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class NarrowTextCases : public testing::TestWithParam<Case> {};

TEST_P(NarrowTextCases, GivesOneByteForEachCodeUnit) {
    EXPECT_EQ(narrow(GetParam().input, GetParam().codePage), GetParam().expected);
}

const Case kCases[] = {
    {"empty_1252", 1252, {}, {}},
    {"empty_932", 932, {}, {}},
    {"one_byte_1252", 1252, {0x41}, {}},
    {"one_byte_65001", 65001, {0xe9}, {}},
    {"three_bytes_keep_the_first_unit", 1252, {0x41, 0x00, 0x42}, {0x41}},
    {"ab_1252", 1252, {0x41, 0x00, 0x42, 0x00}, {0x41, 0x42}},
    {"ab_932", 932, {0x41, 0x00, 0x42, 0x00}, {0x41, 0x42}},
    {"pair_outside_bmp_1252", 1252, {0x3d, 0xd8, 0x00, 0xde}, {0x3f, 0x3f}},
    {"pair_outside_bmp_932", 932, {0x3d, 0xd8, 0x00, 0xde}, {0x3f, 0x3f}},
    {"pair_outside_bmp_65001", 65001, {0x3d, 0xd8, 0x00, 0xde}, {0xef, 0xef}},
    {"leading_byte_order_mark_1252", 1252, {0xff, 0xfe, 0x41, 0x00}, {0x3f, 0x41}},
    {"leading_byte_order_mark_65001", 65001, {0xff, 0xfe, 0x41, 0x00}, {0xef, 0x41}},
    {"nul_inside_text", 1252, utf16(std::u16string(u"a\0b", 3)), {0x61, 0x00, 0x62}},
    {"nul_inside_text_949", 949, utf16(std::u16string(u"a\0b", 3)), {0x61, 0x00, 0x62}},
    {"kanji_gives_its_lead_byte_932", 932, utf16(u"日本"), {0x93, 0x96}},
    {"hangul_gives_its_lead_byte_949", 949, utf16(u"한"), {0xc7}},
    {"hanzi_gives_its_lead_byte_936", 936, utf16(u"中"), {0xd6}},
    {"hanzi_gives_its_lead_byte_950", 950, utf16(u"中"), {0xa4}},
    {"halfwidth_katakana_is_one_byte_932", 932, utf16(u"\uff71"), {0xb1}},
    {"utf8_first_bytes", 65001, utf16(u"a\u00e9\u20ac\uffff"), {0x61, 0xc3, 0xe2, 0xef}},
    {"lone_halves_65001", 65001, utf16(u"\xdc00x\xd800"), {0xef, 0x78, 0xef}},
    {"lone_half_1252", 1252, utf16(u"\xdc00"), {0x3f}},
    {"latin1_1252", 1252, utf16(u"\u00e9\u00ff\u20ac"), {0xe9, 0xff, 0x80}},
    {"cyrillic_1251", 1251, utf16(u"\u0410\u044f"), {0xc0, 0xff}},
    {"greek_1253", 1253, utf16(u"\u03a9"), {0xd9}},
    {"thai_874", 874, utf16(u"\u0e01"), {0xa1}},
    {"hebrew_1255", 1255, utf16(u"\u05d0"), {0xe0}},
    {"best_fit_fullwidth_a_1252", 1252, utf16(u"\uff21"), {0x41}},
    {"best_fit_infinity_1252", 1252, utf16(u"\u221e"), {0x38}},
    {"best_fit_accent_1250", 1250, utf16(u"\u00e0"), {0x61}},
    {"unknown_to_the_code_page_1252", 1252, utf16(u"\u4e00\u0410"), {0x3f, 0x3f}},
    {"unknown_to_the_code_page_932", 932, utf16(u"\u0e01"), {0x3f}},
};

INSTANTIATE_TEST_SUITE_P(Table, NarrowTextCases, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NarrowText, ReusedOutputHoldsOnlyTheNewRow) {
    const CodePage cp = CodePage::load(1252);
    ByteBuffer output;
    NarrowText(ByteBuffer(utf16(u"longer text")), output, cp);
    NarrowText(ByteBuffer(utf16(u"ab")), output, cp);
    EXPECT_EQ(Bytes(output.bytes().begin(), output.bytes().end()), (Bytes{0x61, 0x62}));
    // The output is left at its start, as the UPDATE takes it.
    output.write("c", 1);
    EXPECT_EQ(Bytes(output.bytes().begin(), output.bytes().end()), (Bytes{0x63, 0x62}));
}

TEST(NarrowText, EveryCodeUnitGivesTheFirstByteOfItsOwnConversion) {
    // The fast table must agree with the full conversion of each unit alone, in every code page.
    for (unsigned number : {874u, 932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u,
                            1256u, 1257u, 1258u, 65001u}) {
        const CodePage cp = CodePage::load(number);
        for (unsigned u = 0; u < 0x10000; ++u) {
            const std::u16string one(1, static_cast<char16_t>(u));
            const std::string full = cp.encode(one);
            ASSERT_FALSE(full.empty()) << number << " U+" << std::hex << u;
            ASSERT_EQ(cp.firstByte(char16_t(u)), static_cast<std::uint8_t>(full[0]))
                << number << " U+" << std::hex << u;
        }
    }
}

} // namespace
