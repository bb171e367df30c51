#include "settings/IniTable.h"

#include <algorithm>

namespace quillmark::settings {

namespace {

// Blanks in the manner of the file's trimming: spaces and control characters.
bool isBlank(char16_t c) { return c <= u' '; }

std::u16string_view trimStart(std::u16string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    return s.substr(i);
}

std::u16string_view trimEnd(std::u16string_view s) {
    std::size_t n = s.size();
    while (n > 0 && isBlank(s[n - 1]))
        --n;
    return s.substr(0, n);
}

std::u16string_view trim(std::u16string_view s) { return trimEnd(trimStart(s)); }

// The program's own names are ASCII, so folding ASCII letters is enough to find them.
char16_t foldCase(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool sameName(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return foldCase(x) == foldCase(y); });
}

// Calls line() for each line; CR LF, CR and LF each end one.
template <typename Line> void forEachLine(std::u16string_view text, Line line) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\r' && text[i] != u'\n')
            continue;
        line(text.substr(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        line(text.substr(start));
}

} // namespace

IniTable IniTable::parse(std::u16string_view text) {
    IniTable table;
    Section* current = nullptr;
    forEachLine(text, [&](std::u16string_view raw) {
        std::u16string_view line = trim(raw);
        if (line.empty() || line.front() == u';')
            return;
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            table.sections_.push_back({std::u16string(trim(line.substr(1, line.size() - 2))), {}});
            current = &table.sections_.back();
            return;
        }
        if (!current)
            return;
        std::size_t eq = line.find(u'=');
        if (eq == std::u16string_view::npos)
            current->entries.push_back({std::u16string(line), {}, false});
        else
            current->entries.push_back({std::u16string(trimEnd(line.substr(0, eq))),
                                        std::u16string(trimStart(line.substr(eq + 1))), true});
    });
    return table;
}

std::u16string IniTable::text() const {
    std::u16string out;
    for (const Section& section : sections_) {
        out += u'[';
        out += section.name;
        out += u"]\r\n";
        for (const Entry& entry : section.entries) {
            out += entry.key;
            if (entry.hasValue) {
                out += u'=';
                out += entry.value;
            }
            out += u"\r\n";
        }
        out += u"\r\n";
    }
    return out;
}

std::size_t IniTable::findSection(std::u16string_view name) const {
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (sameName(sections_[i].name, name))
            return i;
    return npos;
}

// The first of equal keys counts, as for sections; lines that are no key never match.
std::size_t IniTable::findEntry(const Section& section, std::u16string_view key) {
    for (std::size_t i = 0; i < section.entries.size(); ++i)
        if (section.entries[i].hasValue && sameName(section.entries[i].key, key))
            return i;
    return npos;
}

const std::u16string* IniTable::find(std::u16string_view section, std::u16string_view key) const {
    std::size_t s = findSection(section);
    if (s == npos)
        return nullptr;
    std::size_t e = findEntry(sections_[s], key);
    return e == npos ? nullptr : &sections_[s].entries[e].value;
}

void IniTable::set(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
    std::size_t s = findSection(section);
    if (s == npos) {
        sections_.push_back({std::u16string(section), {}});
        s = sections_.size() - 1;
    }
    Section& target = sections_[s];
    std::size_t e = findEntry(target, key);
    if (e == npos)
        target.entries.push_back({std::u16string(key), std::u16string(value), true});
    else
        target.entries[e].value = value;
}

} // namespace quillmark::settings
