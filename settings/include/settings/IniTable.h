#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmark::settings {

// The settings file held in memory: sections and their lines in file order. Names are found
// without regard to letter case and keep the spelling they were read with.
class IniTable {
  public:
    // Parses text: lines trimmed, empty lines and ";" comments skipped, "[name]" opens a section,
    // other lines split at the first "="; lines before the first section are dropped.
    static IniTable parse(std::u16string_view text);

    // The whole file: each section line, its entries, one empty line; every line ends in CR LF.
    std::u16string text() const;

    bool empty() const noexcept { return sections_.empty(); }

    // The value of the key in the section, or null when either is missing.
    const std::u16string* find(std::u16string_view section, std::u16string_view key) const;
    // Sets the value; a missing key goes at the end of its section, a missing section at the end.
    void set(std::u16string_view section, std::u16string_view key, std::u16string_view value);

  private:
    struct Entry {
        std::u16string key; // a line without "=" is kept whole here and is no key
        std::u16string value;
        bool hasValue = true;
    };
    struct Section {
        std::u16string name;
        std::vector<Entry> entries;
    };

    static constexpr std::size_t npos = std::size_t(-1);
    std::size_t findSection(std::u16string_view name) const;
    static std::size_t findEntry(const Section& section, std::u16string_view key);

    std::vector<Section> sections_;
};

} // namespace quillmark::settings
