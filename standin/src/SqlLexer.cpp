#include "SqlLexer.h"

#include "SqlError.h"

namespace standin {

namespace {

bool isWordStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u'#' ||
           c >= 0x80;
}
bool isWordChar(char16_t c) {
    return isWordStart(c) || (c >= u'0' && c <= u'9') || c == u'$' || c == u'@';
}
bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool isHex(char16_t c) {
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

std::vector<Token> tokenize(const std::u16string& s) {
    std::vector<Token> out;
    std::size_t i = 0;
    auto quoted = [&](char16_t close, std::size_t start) {
        std::u16string text;
        for (;;) {
            if (i >= s.size())
                throw errors::syntax(s.substr(start, 20)); // unclosed
            if (s[i] == close) {
                if (i + 1 < s.size() && s[i + 1] == close) {
                    text.push_back(close);
                    i += 2;
                    continue;
                }
                ++i;
                return text;
            }
            text.push_back(s[i++]);
        }
    };
    while (i < s.size()) {
        char16_t c = s[i];
        std::size_t start = i;
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            ++i;
            continue;
        }
        if (c == u'-' && i + 1 < s.size() && s[i + 1] == u'-') {
            while (i < s.size() && s[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && i + 1 < s.size() && s[i + 1] == u'*') {
            auto end = s.find(u"*/", i + 2);
            i = end == std::u16string::npos ? s.size() : end + 2;
            continue;
        }
        if ((c == u'N' || c == u'n') && i + 1 < s.size() && s[i + 1] == u'\'') {
            i += 2;
            auto text = quoted(u'\'', start);
            out.push_back({Token::Kind::NString, text, s.substr(start, i - start)});
            continue;
        }
        if (c == u'\'') {
            ++i;
            auto text = quoted(u'\'', start);
            out.push_back({Token::Kind::String, text, s.substr(start, i - start)});
            continue;
        }
        if (c == u'[') {
            ++i;
            auto text = quoted(u']', start);
            out.push_back({Token::Kind::Delimited, text, s.substr(start, i - start)});
            continue;
        }
        if (c == u'"') {
            ++i;
            auto text = quoted(u'"', start);
            out.push_back({Token::Kind::Delimited, text, s.substr(start, i - start)});
            continue;
        }
        if (c == u'0' && i + 1 < s.size() && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
            i += 2;
            while (i < s.size() && isHex(s[i]))
                ++i;
            out.push_back(
                {Token::Kind::Hex, s.substr(start + 2, i - start - 2), s.substr(start, i - start)});
            continue;
        }
        if (isDigit(c) || (c == u'.' && i + 1 < s.size() && isDigit(s[i + 1]))) {
            while (i < s.size() && (isDigit(s[i]) || s[i] == u'.'))
                ++i;
            if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
                ++i;
                if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
                    ++i;
                while (i < s.size() && isDigit(s[i]))
                    ++i;
            }
            out.push_back(
                {Token::Kind::Number, s.substr(start, i - start), s.substr(start, i - start)});
            continue;
        }
        if (c == u'@') {
            bool variable = i + 1 < s.size() && s[i + 1] == u'@';
            i += variable ? 2 : 1;
            while (i < s.size() && isWordChar(s[i]))
                ++i;
            auto text = s.substr(start, i - start);
            out.push_back({variable ? Token::Kind::Variable : Token::Kind::Param, text, text});
            continue;
        }
        if (isWordStart(c)) {
            while (i < s.size() && isWordChar(s[i]))
                ++i;
            auto text = s.substr(start, i - start);
            out.push_back({Token::Kind::Word, text, text});
            continue;
        }
        // Two-character operators first.
        if (i + 1 < s.size()) {
            std::u16string two = s.substr(i, 2);
            if (two == u"<>" || two == u"!=" || two == u"<=" || two == u">=") {
                i += 2;
                out.push_back({Token::Kind::Symbol, two, two});
                continue;
            }
        }
        ++i;
        out.push_back({Token::Kind::Symbol, std::u16string(1, c), std::u16string(1, c)});
    }
    out.push_back({Token::Kind::End, u"", u""});
    return out;
}

} // namespace standin
