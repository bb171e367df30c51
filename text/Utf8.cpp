/*
 * Converts between UTF-16 and UTF-8 without ever failing: input that is not well-formed turns into
 * U+FFFD and the conversion goes on. Both directions go through a whole code point, which toUtf8
 * builds from surrogate pairs and fromUtf8 from a lead byte and its followers, checked against a
 * table of permitted ranges.
 */
#include "text/Utf8.h"

namespace quillmark::text {

namespace {

void appendUtf8(std::string& out, char32_t c) {
    auto put = [&](unsigned b) { out.push_back(static_cast<char>(b)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xc0 | (c >> 6));
        put(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        put(0xe0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3f));
        put(0x80 | (c & 0x3f));
    } else {
        put(0xf0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3f));
        put(0x80 | ((c >> 6) & 0x3f));
        put(0x80 | (c & 0x3f));
    }
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        // The 20 bits left are split in two halves: U+1F600 leaves 0xF600, giving 0xD83D and
        // 0xDE00.
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xd800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xdc00 + (c & 0x3ff)));
    }
}

// Well-formed UTF-8 by its first byte, as Unicode tabulates it: how many bytes follow, the bits of
// the first byte that the character keeps, and the range the second byte must be in (every later
// one is 80..BF).
struct Lead {
    unsigned first, last;
    unsigned follow;
    unsigned bits;
    unsigned low, high;
};
// The narrowed second bytes shut out overlong forms (after E0 and F0), surrogates (after ED) and
// values above U+10FFFF (after F4). C0, C1, F5 to FF and stray 80..BF are in no row, so leadOf
// returns null for them.
constexpr Lead kLeads[] = {
    {0xc2, 0xdf, 1, 0x1f, 0x80, 0xbf}, {0xe0, 0xe0, 2, 0x0f, 0xa0, 0xbf},
    {0xe1, 0xec, 2, 0x0f, 0x80, 0xbf}, {0xed, 0xed, 2, 0x0f, 0x80, 0x9f},
    {0xee, 0xef, 2, 0x0f, 0x80, 0xbf}, {0xf0, 0xf0, 3, 0x07, 0x90, 0xbf},
    {0xf1, 0xf3, 3, 0x07, 0x80, 0xbf}, {0xf4, 0xf4, 3, 0x07, 0x80, 0x8f},
};

const Lead* leadOf(unsigned b) {
    for (const Lead& lead : kLeads)
        if (b >= lead.first && b <= lead.last)
            return &lead;
    return nullptr;
}

} // namespace

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            appendUtf8(out, 0x10000 + ((char32_t(u) - 0xd800) << 10) + (text[i + 1] - 0xdc00));
            ++i;
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            appendUtf8(out, 0xfffd);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

std::u16string fromUtf8(std::string_view bytes) {
    std::u16string out;
    // Enough for any input, as no sequence yields more units than it has bytes.
    out.reserve(bytes.size());
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < bytes.size()) {
        unsigned b = at(i);
        if (b < 0x80) {
            out.push_back(static_cast<char16_t>(b));
            ++i;
            continue;
        }
        const Lead* lead = leadOf(b);
        if (!lead) {
            out.push_back(0xfffd);
            ++i;
            continue;
        }
        const unsigned need = lead->follow;
        char32_t c = b & lead->bits;
        unsigned lo = lead->low, hi = lead->high;
        std::size_t k = 1;
        for (; k <= need; ++k) {
            if (i + k >= bytes.size())
                break;
            unsigned t = at(i + k);
            if (t < lo || t > hi)
                break;
            // Only the second byte has a range that depends on the lead.
            lo = 0x80, hi = 0xbf;
            c = (c << 6) | (t & 0x3f);
        }
        if (k <= need) {
            out.push_back(0xfffd);
            // Skips the lead and the followers accepted so far, but not the byte that broke the
            // sequence, which may start a character: E2 82 41 stops at k = 2 and gives U+FFFD,
            // then "A".
            i += k;
        } else {
            appendUtf16(out, c);
            i += need + 1;
        }
    }
    return out;
}

} // namespace quillmark::text
