// Windows' own conversions against the generated tables, on every code unit and byte pair.
#include "Hex.h"
#include "convert/AnsiCodePage.h"
#include "convert/CodePage.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include <windows.h>

namespace quillmark::convert {
namespace {

const unsigned kAnsiCodePages[] = {874,  932,  936,  949,  950,  1250, 1251, 1252,
                                   1253, 1254, 1255, 1256, 1257, 1258, 65001};

using testsupport::hex;

std::string hex(std::u16string_view units) {
    std::string out;
    char buffer[8];
    for (char16_t u : units) {
        std::snprintf(buffer, sizeof buffer, "%s%04x", out.empty() ? "" : " ", unsigned(u));
        out += buffer;
    }
    return out;
}

class WindowsCodePage : public testing::TestWithParam<unsigned> {};

// The tables Quillmark ships must give what WideCharToMultiByte gives, unit by unit.
TEST_P(WindowsCodePage, EncodesEveryUnitAsTheTables) {
    const CodePage windows = CodePage::fromWindows(GetParam());
    const CodePage tables = CodePage::load(GetParam());
    int firstByteDifferences = 0, encodingDifferences = 0;
    std::ostringstream examples;
    for (unsigned u = 0; u < 65536; ++u) {
        const char16_t unit = static_cast<char16_t>(u);
        if (windows.firstByte(unit) != tables.firstByte(unit))
            ++firstByteDifferences;
        const std::u16string text(1, unit);
        const std::string a = windows.encode(text), b = tables.encode(text);
        if (a != b && ++encodingDifferences <= 10)
            examples << " U+" << hex(std::u16string_view(&unit, 1)) << " windows " << hex(a)
                     << " tables " << hex(b) << ';';
    }
    EXPECT_EQ(firstByteDifferences, 0);
    EXPECT_EQ(encodingDifferences, 0) << examples.str();
}

// Decoding is compared on every single byte and every two-byte sequence, and each difference is
// listed (one file per code page in the folder QUILLMARK_DECODE_DIFFERENCES names, else on the
// output): Wine's tables are its own, so where they part from Windows' is a finding to read,
// not a failure.
TEST_P(WindowsCodePage, DecodingDifferencesAreListed) {
    const unsigned number = GetParam();
    const CodePage windows = CodePage::fromWindows(number);
    const CodePage tables = CodePage::load(number);
    std::vector<std::string> differences;
    auto compare = [&](const std::string& bytes) {
        const std::u16string a = windows.decode(bytes), b = tables.decode(bytes);
        if (a != b)
            differences.push_back(std::to_string(number) + '\t' + hex(bytes) + '\t' + hex(a) +
                                  '\t' + hex(b));
    };
    for (unsigned first = 0; first < 256; ++first) {
        compare(std::string(1, char(first)));
        for (unsigned second = 0; second < 256; ++second)
            compare(std::string{char(first), char(second)});
    }
    const char* folder = std::getenv("QUILLMARK_DECODE_DIFFERENCES");
    std::ofstream file;
    if (folder)
        file.open(std::string(folder) + "/cp" + std::to_string(number) + ".tsv", std::ios::trunc);
    std::ostream& out = folder ? static_cast<std::ostream&>(file) : std::cout;
    for (const std::string& line : differences)
        out << line << '\n';
    std::cout << "code page " << number << ": " << differences.size()
              << " of 65792 byte sequences decode otherwise under Windows\n";
    RecordProperty("decode_differences", static_cast<int>(differences.size()));
}

INSTANTIATE_TEST_SUITE_P(AnsiCodePages, WindowsCodePage, testing::ValuesIn(kAnsiCodePages),
                         [](const auto& info) { return "cp" + std::to_string(info.param); });

// Run under more than one locale (Wine takes the ANSI code page from the Unix locale);
// QUILLMARK_EXPECTED_ACP, when set, names the code page the run is meant to have.
TEST(WindowsAnsiCodePage, IsGetACP) {
    if (const char* expected = std::getenv("QUILLMARK_EXPECTED_ACP")) {
        ASSERT_EQ(GetACP(), std::stoul(expected));
    }
    EXPECT_EQ(systemAnsiCodePage().number(), GetACP());
    const std::u16string sample = u"A\u00e9\u20ac\u65e5";
    EXPECT_EQ(systemAnsiCodePage().encode(sample), CodePage::load(GetACP()).encode(sample));
}

} // namespace
} // namespace quillmark::convert
