#pragma once

#include <string>
#include <vector>

namespace quillmark::data {

// A statement text with ":name" parameters turned into ODBC's "?" markers.
struct Placeholders {
    std::u16string sql;                // the text with "?" for every parameter
    std::vector<std::u16string> names; // distinct names, in order of first appearance
    std::vector<std::size_t> markers;  // for every "?", the index into names
};

// Quoted names ([..], "..."), string literals ('...') and comments are left alone, as is "::".
Placeholders parsePlaceholders(const std::u16string& sql);

} // namespace quillmark::data
