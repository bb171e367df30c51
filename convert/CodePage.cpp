#include "convert/CodePage.h"

#include "CodePageData.h"
#include "text/Utf8.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quillmark::convert {

namespace {

constexpr unsigned kUtf8 = 65001;
constexpr std::uint16_t kUnmapped = 0xffff; // no code page maps a byte sequence to U+FFFF

template <typename Visit> void forEachRun(std::span<const std::uint16_t> runs, Visit visit) {
    for (std::size_t i = 0; i < runs.size();) {
        unsigned key = runs[i], count = runs[i + 1];
        if (count & 0x8000) {
            unsigned first = runs[i + 2];
            for (unsigned k = 0; k < (count & 0x7fff); ++k)
                visit(key + k, first + k);
            i += 3;
        } else {
            for (unsigned k = 0; k < count; ++k)
                visit(key + k, runs[i + 2 + k]);
            i += 2 + count;
        }
    }
}

std::uint8_t utf8FirstByte(char16_t u) {
    if (u < 0x80)
        return static_cast<std::uint8_t>(u);
    if (u < 0x800)
        return static_cast<std::uint8_t>(0xc0 | (u >> 6));
    if (text::isHighSurrogate(u) || text::isLowSurrogate(u))
        return 0xef; // a lone half becomes U+FFFD
    return static_cast<std::uint8_t>(0xe0 | (u >> 12));
}

#ifdef _WIN32
// Windows' conversion calls are asked twice: for the length, then to fill a text of that length.
template <typename Text, typename Convert> Text askedTwice(Convert convert) {
    const int n = convert(nullptr, 0);
    Text out(std::size_t(n > 0 ? n : 0), typename Text::value_type{});
    if (n > 0)
        convert(out.data(), n);
    return out;
}
#endif

} // namespace

struct CodePage::Tables {
    bool doubleByte = false;
    std::uint16_t defaultByte = 0x3f;
    char16_t defaultUnit = 0x3f;
    std::array<std::uint16_t, 65536> wide{};  // unit -> byte, or lead << 8 | trail
    std::array<std::uint16_t, 65536> multi{}; // byte, or lead << 8 | trail -> unit, or kUnmapped
    std::array<bool, 256> lead{};

    std::string encode(std::u16string_view text) const;
    std::u16string decode(std::string_view bytes) const;
};

CodePage CodePage::load(unsigned number) {
    CodePage cp;
    cp.number_ = number;
    auto first = std::make_shared<std::array<std::uint8_t, 65536>>();
    if (number == kUtf8) {
        for (unsigned u = 0; u < 65536; ++u)
            (*first)[u] = utf8FirstByte(static_cast<char16_t>(u));
        cp.firstByte_ = std::move(first);
        return cp;
    }
    const tables::CodePageData* data = tables::findCodePage(number);
    if (!data)
        throw std::invalid_argument("Code page " + std::to_string(number) +
                                    " is not a Windows ANSI code page");
    auto t = std::make_shared<Tables>();
    t->doubleByte = data->doubleByte;
    t->defaultByte = data->defaultByte;
    t->defaultUnit = static_cast<char16_t>(data->defaultUnit);
    t->wide.fill(data->defaultByte);
    t->multi.fill(kUnmapped);
    forEachRun(data->wideToMulti, [&](unsigned unit, unsigned bytes) {
        t->wide[unit] = static_cast<std::uint16_t>(bytes);
    });
    forEachRun(data->multiToWide, [&](unsigned bytes, unsigned unit) {
        t->multi[bytes] = static_cast<std::uint16_t>(unit);
    });
    for (std::size_t i = 0; i + 1 < data->leadRanges.size(); i += 2)
        for (unsigned b = data->leadRanges[i]; b <= data->leadRanges[i + 1]; ++b)
            t->lead[b] = true;
    for (unsigned u = 0; u < 65536; ++u) {
        unsigned bytes = t->wide[u];
        (*first)[u] = static_cast<std::uint8_t>(bytes > 0xff ? bytes >> 8 : bytes);
    }
    cp.firstByte_ = std::move(first);
    cp.tables_ = std::move(t);
    return cp;
}

#ifdef _WIN32
CodePage CodePage::fromWindows(unsigned number) {
    CodePage cp;
    cp.number_ = number;
    cp.windows_ = true;
    auto first = std::make_shared<std::array<std::uint8_t, 65536>>();
    for (unsigned u = 0; u < 65536; ++u) {
        wchar_t unit = static_cast<wchar_t>(u);
        char bytes[8] = {};
        if (WideCharToMultiByte(number, 0, &unit, 1, bytes, sizeof bytes, nullptr, nullptr) <= 0)
            throw std::runtime_error("Windows cannot convert into code page " +
                                     std::to_string(number));
        (*first)[u] = static_cast<std::uint8_t>(bytes[0]);
    }
    cp.firstByte_ = std::move(first);
    return cp;
}
#endif

std::string CodePage::encode(std::u16string_view text) const {
#ifdef _WIN32
    if (windows_) {
        auto* wide = reinterpret_cast<const wchar_t*>(text.data());
        return askedTwice<std::string>([&](char* out, int size) {
            return WideCharToMultiByte(number_, 0, wide, int(text.size()), out, size, nullptr,
                                       nullptr);
        });
    }
#endif
    return tables_ ? tables_->encode(text) : text::toUtf8(text);
}

std::u16string CodePage::decode(std::string_view bytes) const {
#ifdef _WIN32
    if (windows_)
        return askedTwice<std::u16string>([&](char16_t* out, int size) {
            return MultiByteToWideChar(number_, 0, bytes.data(), int(bytes.size()),
                                       reinterpret_cast<wchar_t*>(out), size);
        });
#endif
    return tables_ ? tables_->decode(bytes) : text::fromUtf8(bytes);
}

std::string CodePage::Tables::encode(std::u16string_view text) const {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        // A whole pair stands for one character the code page cannot hold.
        if (text::isHighSurrogate(u) && i + 1 < text.size() && text::isLowSurrogate(text[i + 1])) {
            out.push_back(static_cast<char>(defaultByte));
            ++i;
            continue;
        }
        unsigned bytes = wide[u];
        if (bytes > 0xff)
            out.push_back(static_cast<char>(bytes >> 8));
        out.push_back(static_cast<char>(bytes & 0xff));
    }
    return out;
}

std::u16string CodePage::Tables::decode(std::string_view bytes) const {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        unsigned b = static_cast<unsigned char>(bytes[i]);
        if (doubleByte && lead[b]) {
            if (i + 1 >= bytes.size()) {
                out.push_back(defaultUnit);
                break;
            }
            unsigned trail = static_cast<unsigned char>(bytes[i + 1]);
            std::uint16_t unit = multi[b << 8 | trail];
            out.push_back(unit == kUnmapped ? defaultUnit : char16_t(unit));
            // A byte that cannot be a trail byte starts over on its own.
            if (unit != kUnmapped || trail >= 0x40)
                ++i;
            continue;
        }
        std::uint16_t unit = multi[b];
        out.push_back(unit == kUnmapped ? defaultUnit : char16_t(unit));
    }
    return out;
}

} // namespace quillmark::convert
