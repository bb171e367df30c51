#pragma once
// Text as the UTF-16LE bytes SQL Server keeps in an nvarchar column and the conversion reads.

#include <string>
#include <string_view>

namespace testsupport {

// In the byte container the test compares with: std::string, or a vector of bytes.
template <typename Bytes = std::string> Bytes utf16le(std::u16string_view text) {
    Bytes out;
    for (char16_t c : text) {
        out.push_back(static_cast<typename Bytes::value_type>(c & 0xFF));
        out.push_back(static_cast<typename Bytes::value_type>(c >> 8));
    }
    return out;
}

} // namespace testsupport
