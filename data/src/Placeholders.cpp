#include "Placeholders.h"

#include <algorithm>

namespace quillmark::data {

namespace {

bool isNameChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'_' || c >= 0x80;
}

// Index just past a quoted part that starts at `i`, a doubled closing quote standing for itself.
std::size_t skipQuoted(const std::u16string& s, std::size_t i, char16_t close) {
    for (++i; i < s.size(); ++i) {
        if (s[i] == close) {
            if (i + 1 < s.size() && s[i + 1] == close)
                ++i;
            else
                return i + 1;
        }
    }
    return s.size();
}

} // namespace

Placeholders parsePlaceholders(const std::u16string& s) {
    Placeholders out;
    out.sql.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const char16_t c = s[i];
        std::size_t end = i + 1;
        if (c == u'[') {
            end = skipQuoted(s, i, u']');
        } else if (c == u'"' || c == u'\'') {
            end = skipQuoted(s, i, c);
        } else if (c == u'-' && i + 1 < s.size() && s[i + 1] == u'-') {
            end = s.find(u'\n', i);
            end = end == std::u16string::npos ? s.size() : end;
        } else if (c == u'/' && i + 1 < s.size() && s[i + 1] == u'*') {
            end = s.find(u"*/", i + 2);
            end = end == std::u16string::npos ? s.size() : end + 2;
        } else if (c == u':' && i + 1 < s.size() && s[i + 1] == u':') {
            end = i + 2;
        } else if (c == u':' && i + 1 < s.size() && isNameChar(s[i + 1])) {
            end = i + 1;
            while (end < s.size() && isNameChar(s[end]))
                ++end;
            std::u16string name = s.substr(i + 1, end - i - 1);
            auto found = std::find(out.names.begin(), out.names.end(), name);
            if (found == out.names.end())
                found = out.names.insert(out.names.end(), std::move(name));
            out.markers.push_back(static_cast<std::size_t>(found - out.names.begin()));
            out.sql += u'?';
            i = end;
            continue;
        }
        out.sql.append(s, i, end - i);
        i = end;
    }
    return out;
}

} // namespace quillmark::data
