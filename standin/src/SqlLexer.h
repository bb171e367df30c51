#pragma once

#include <string>
#include <vector>

namespace standin {

struct Token {
    enum class Kind {
        Word,
        Delimited,
        Number,
        String,
        NString,
        Hex,
        Param,
        Variable,
        Symbol,
        End
    } kind;
    std::u16string text; // identifier or literal contents (unquoted, "]]" undone); symbol itself
    std::u16string raw;  // as written, for messages
};

// Splits T-SQL into tokens; comments and white space are dropped.
std::vector<Token> tokenize(const std::u16string& sql);

} // namespace standin
