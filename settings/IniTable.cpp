#include "settings/IniTable.h"

#include "text/AsciiText.h"

#include <algorithm>

namespace quillmark::settings {

namespace {

// The file's blanks, as its lines and names are trimmed: spaces and control characters.
constexpr auto isBlank = text::isSpaceOrControl;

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
        std::u16string_view line = text::trim(raw, isBlank);
        if (line.empty() || line.front() == u';')
            return;
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            table.sections_.push_back(
                {std::u16string(text::trim(line.substr(1, line.size() - 2), isBlank)), {}});
            current = &table.sections_.back();
            return;
        }
        if (!current)
            return;
        std::size_t eq = line.find(u'=');
        if (eq == std::u16string_view::npos)
            current->entries.push_back({std::u16string(line), {}, false});
        else
            current->entries.push_back(
                {std::u16string(text::trimEnd(line.substr(0, eq), isBlank)),
                 std::u16string(text::trimStart(line.substr(eq + 1), isBlank)), true});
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
        if (text::equalsIgnoringAsciiCase(sections_[i].name, name))
            return i;
    return npos;
}

// The first of equal keys counts, as for sections; lines that are no key never match.
std::size_t IniTable::findEntry(const Section& section, std::u16string_view key) {
    for (std::size_t i = 0; i < section.entries.size(); ++i)
        if (section.entries[i].hasValue &&
            text::equalsIgnoringAsciiCase(section.entries[i].key, key))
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

void IniTable::set(std::u16string_view section, std::u16string_view key,
                   std::u16string_view value) {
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
