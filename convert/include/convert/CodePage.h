#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quillmark::convert {

// One Windows ANSI code page, giving the bytes that Windows' own conversions give
// (WideCharToMultiByte and MultiByteToWideChar with flags 0, best fit included).
class CodePage {
  public:
    // The code pages that Windows uses as ANSI code pages: 874, 932, 936, 949, 950, 1250-1258,
    // 65001. Throws std::invalid_argument for any other number.
    static CodePage load(unsigned number);
#ifdef _WIN32
    // The same code page through Windows' own conversion calls.
    static CodePage fromWindows(unsigned number);
#endif

    unsigned number() const noexcept {
        return number_;
    }

    // First byte of the conversion of this one code unit on its own.
    std::uint8_t firstByte(char16_t unit) const noexcept {
        return (*firstByte_)[unit];
    }
    // The whole table of first bytes, indexed by code unit.
    const std::uint8_t* firstBytes() const noexcept {
        return firstByte_->data();
    }

    // UTF-16 to the code page's bytes; a code unit that the code page lacks takes its best fit or,
    // failing that, the default character.
    std::string encode(std::u16string_view text) const;
    // The code page's bytes to UTF-16; an undefined byte or pair takes the default character.
    std::u16string decode(std::string_view bytes) const;

  private:
    CodePage() = default;

    struct Tables;
    unsigned number_ = 0;
    bool windows_ = false;
    std::shared_ptr<const std::array<std::uint8_t, 65536>> firstByte_;
    std::shared_ptr<const Tables> tables_; // null for UTF-8
};

} // namespace quillmark::convert
