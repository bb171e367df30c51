#pragma once

#include <cstddef>
#include <string>

namespace quillmark::data {

// What the driver says of a result column.
struct ColumnDescription {
    enum class Family { Integer, Number, Character, Binary, Other };
    std::u16string name;
    Family family = Family::Other;
    bool wide = false;        // nchar, nvarchar, ntext
    bool largeObject = false; // the (max) types, text, ntext, image
    // The longest value: characters of a character column, bytes of a binary one; 0 where the
    // driver gives no bound (the large objects).
    std::size_t length = 0;
    std::string typeName; // "varbinary(8)", "nvarchar(max)", "int"

    // The most bytes the column takes from a binary value: an nvarchar(n) reads them as n UTF-16
    // code units; 0 for no bound.
    std::size_t byteLimit() const noexcept { return wide ? length * 2 : length; }
};

} // namespace quillmark::data
