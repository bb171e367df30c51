#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillmark::data {

// The key of one row as the UPDATE finds it: the 32-bit integer the key had to be, and for a key
// column of a character type the text as read, which the UPDATE compares instead, so that '7'
// and '07' stay two rows.
struct RowKey {
    RowKey(std::int32_t number = 0) : value(number) {} // a key held as a number
    RowKey(std::int32_t number, std::u16string asRead, bool ofWideColumn)
        : value(number), text(std::move(asRead)), wide(ofWideColumn) {}

    std::int32_t value;
    std::optional<std::u16string> text;
    bool wide = false; // the text is of an nchar, nvarchar or ntext column

    // For messages: 7, or '07' for a key held as text.
    std::string shown() const;
    bool operator==(const RowKey&) const = default;
};

} // namespace quillmark::data
