#pragma once
// Bytes as lower-case hex digits, two a byte: in messages, and after "0x" as a SQL binary literal.

#include <string>
#include <string_view>

namespace testsupport {

inline std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

} // namespace testsupport
