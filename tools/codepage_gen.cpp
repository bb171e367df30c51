// Turns Microsoft's best-fit code page files and the locale-to-code-page list into compact C++
// tables.
//
// usage: codepage-gen CODEPAGE_DIR LOCALE_TSV OUTPUT_DIR
//
// Each table is a sequence of runs over consecutive keys: KEY, COUNT, then COUNT values; a COUNT
// with its top bit set is a linear run (values V, V+1, ...) and is followed by V alone.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct CodePageFile {
    unsigned number = 0;
    bool doubleByte = false;
    unsigned defaultByte = 0x3f;
    unsigned defaultUnit = 0x3f;
    std::map<unsigned, unsigned> multiToWide; // byte, or lead << 8 | trail
    std::map<unsigned, unsigned> wideToMulti; // value: byte, or lead << 8 | trail
    std::vector<std::pair<unsigned, unsigned>> leadRanges;
};

unsigned number(const std::string& text) {
    size_t used = 0;
    unsigned long value = std::stoul(text, &used, 0);
    if (used != text.size() || value > 0xffff)
        throw std::runtime_error("not a 16-bit number: " + text);
    return static_cast<unsigned>(value);
}

// Reads the file as records of fields, with comments and blank lines gone.
std::vector<std::vector<std::string>> records(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path.string());
    std::vector<std::vector<std::string>> out;
    std::string line;
    while (std::getline(in, line)) {
        if (auto semi = line.find(';'); semi != std::string::npos)
            line.erase(semi);
        std::istringstream fields(line);
        std::vector<std::string> record;
        for (std::string f; fields >> f;)
            record.push_back(f);
        if (!record.empty())
            out.push_back(std::move(record));
    }
    return out;
}

CodePageFile parse(const fs::path& path) {
    auto recs = records(path);
    CodePageFile cp;
    size_t i = 0;
    auto need = [&](size_t fields) -> const std::vector<std::string>& {
        if (i >= recs.size() || recs[i].size() < fields)
            throw std::runtime_error(path.string() + ": truncated or malformed record");
        return recs[i++];
    };
    while (i < recs.size()) {
        const auto& rec = need(1);
        const std::string& tag = rec[0];
        if (tag == "CODEPAGE") {
            cp.number = number(rec.at(1));
        } else if (tag == "CPINFO") {
            cp.doubleByte = number(rec.at(1)) == 2;
            cp.defaultByte = number(rec.at(2));
            cp.defaultUnit = number(rec.at(3));
        } else if (tag == "MBTABLE") {
            for (unsigned n = number(rec.at(1)); n > 0; --n) {
                const auto& r = need(2);
                cp.multiToWide[number(r[0])] = number(r[1]);
            }
        } else if (tag == "DBCSRANGE") {
            for (unsigned ranges = number(rec.at(1)); ranges > 0; --ranges) {
                const auto& range = need(2);
                unsigned lo = number(range[0]), hi = number(range[1]);
                cp.leadRanges.emplace_back(lo, hi);
                for (unsigned lead = lo; lead <= hi; ++lead) {
                    const auto& table = need(2);
                    if (table[0] != "DBCSTABLE")
                        throw std::runtime_error(path.string() + ": DBCSTABLE expected");
                    for (unsigned n = number(table[1]); n > 0; --n) {
                        const auto& r = need(2);
                        cp.multiToWide[lead << 8 | number(r[0])] = number(r[1]);
                    }
                }
            }
        } else if (tag == "WCTABLE") {
            for (unsigned n = number(rec.at(1)); n > 0; --n) {
                const auto& r = need(2);
                cp.wideToMulti[number(r[0])] = number(r[1]);
            }
        } else if (tag == "ENDCODEPAGE") {
            break;
        } else {
            throw std::runtime_error(path.string() + ": unknown tag " + tag);
        }
    }
    if (cp.number == 0 || cp.wideToMulti.empty() || cp.multiToWide.empty())
        throw std::runtime_error(path.string() + ": incomplete code page");
    return cp;
}

std::vector<unsigned> encodeRuns(const std::map<unsigned, unsigned>& table) {
    std::vector<unsigned> out;
    auto it = table.begin();
    while (it != table.end()) {
        // Gather the keys that follow each other.
        std::vector<unsigned> values;
        unsigned start = it->first;
        while (it != table.end() && it->first == start + values.size() && values.size() < 0x7fff) {
            values.push_back(it->second);
            ++it;
        }
        // Split the stretch into linear and literal runs.
        size_t k = 0;
        while (k < values.size()) {
            size_t linear = 1;
            while (k + linear < values.size() && values[k + linear] == values[k] + linear)
                ++linear;
            if (linear >= 4) {
                out.insert(out.end(), {start + unsigned(k), unsigned(0x8000 | linear), values[k]});
                k += linear;
                continue;
            }
            size_t end = k + 1;
            while (end < values.size()) {
                size_t run = 1;
                while (end + run < values.size() && values[end + run] == values[end] + run)
                    ++run;
                if (run >= 4)
                    break;
                ++end;
            }
            out.push_back(start + unsigned(k));
            out.push_back(unsigned(end - k));
            out.insert(out.end(), values.begin() + long(k), values.begin() + long(end));
            k = end;
        }
    }
    return out;
}

void writeArray(std::ostream& out, const char* type, const char* name,
                const std::vector<unsigned>& values, int width) {
    out << "constexpr " << type << ' ' << name << "[] = {";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i % 12 == 0)
            out << "\n   ";
        char buf[16];
        std::snprintf(buf, sizeof buf, " 0x%0*x,", width, values[i]);
        out << buf;
    }
    out << "\n};\n\n";
}

const char* kBanner = "// Generated by tools/codepage-gen; do not edit. Regenerate with "
                      "tools/regenerate-tables.sh.\n";

void writeCodePage(const CodePageFile& cp, const fs::path& dir) {
    std::ofstream out(dir / ("cp" + std::to_string(cp.number) + ".cpp"), std::ios::binary);
    out << kBanner << "#include \"CodePageData.h\"\n\n"
        << "namespace quillmark::convert::tables {\nnamespace {\n\n";
    writeArray(out, "std::uint16_t", "kWideToMulti", encodeRuns(cp.wideToMulti), 4);
    writeArray(out, "std::uint16_t", "kMultiToWide", encodeRuns(cp.multiToWide), 4);
    std::vector<unsigned> leads;
    for (auto [lo, hi] : cp.leadRanges)
        leads.insert(leads.end(), {lo, hi});
    if (!leads.empty())
        writeArray(out, "std::uint8_t", "kLeadRanges", leads, 2);
    out << "} // namespace\n\nextern const CodePageData kCodePage" << cp.number << " = {\n"
        << "    " << cp.number << ", " << (cp.doubleByte ? "true" : "false") << ", 0x" << std::hex
        << cp.defaultByte << ", 0x" << cp.defaultUnit << std::dec << ",\n"
        << "    kWideToMulti, kMultiToWide, " << (leads.empty() ? "{}" : "kLeadRanges")
        << ",\n};\n\n} // namespace quillmark::convert::tables\n";
}

void writeIndex(const std::vector<unsigned>& numbers, const fs::path& dir) {
    std::ofstream out(dir / "CodePageIndex.cpp", std::ios::binary);
    out << kBanner << "#include \"CodePageData.h\"\n\nnamespace quillmark::convert::tables {\n\n";
    for (unsigned n : numbers)
        out << "extern const CodePageData kCodePage" << n << ";\n";
    out << "\nconst CodePageData* findCodePage(unsigned number) {\n    switch (number) {\n";
    for (unsigned n : numbers)
        out << "    case " << n << ": return &kCodePage" << n << ";\n";
    out << "    default: return nullptr;\n    }\n}\n\n} // namespace quillmark::convert::tables\n";
}

// A language named without territory takes the code page most of its locales (without modifier)
// have; on a tie, a code page of its own rather than the Latin 1252 (el: 1253 over el_CY's 1252),
// then that of the first locale by name (zh: zh_CN's 936).
void addLanguageDefaults(std::map<std::string, unsigned>& locales) {
    std::map<std::string, std::vector<std::pair<std::string, unsigned>>> byLanguage;
    for (const auto& [name, cp] : locales) {
        auto underscore = name.find('_');
        if (underscore != std::string::npos && name.find('@') == std::string::npos)
            byLanguage[name.substr(0, underscore)].emplace_back(name, cp);
    }
    for (const auto& [language, entries] : byLanguage) {
        if (locales.count(language))
            continue;
        std::map<unsigned, int> votes;
        for (const auto& entry : entries)
            ++votes[entry.second];
        auto rank = [&](unsigned cp) { return std::pair(votes[cp], cp != 1252); };
        unsigned chosen = entries.front().second;
        for (const auto& entry : entries)
            if (rank(entry.second) > rank(chosen))
                chosen = entry.second;
        locales[language] = chosen;
    }
}

void writeLocales(const fs::path& tsv, const fs::path& dir) {
    std::ifstream in(tsv, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + tsv.string());
    std::map<std::string, unsigned> locales;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        auto tab = line.find('\t');
        if (tab == std::string::npos)
            throw std::runtime_error(tsv.string() + ": line without a tab: " + line);
        locales[line.substr(0, tab)] = static_cast<unsigned>(std::stoul(line.substr(tab + 1)));
    }
    addLanguageDefaults(locales);
    std::ofstream out(dir / "LocaleCodePages.cpp", std::ios::binary);
    out << kBanner << "#include \"LocaleCodePages.h\"\n\nnamespace quillmark::convert::tables {\n\n"
        << "// Sorted by name, for binary search.\nconst LocaleCodePage kLocaleCodePages[] = {\n";
    for (const auto& [name, cp] : locales)
        out << "    {\"" << name << "\", " << cp << "},\n";
    out << "};\n\nconst std::size_t kLocaleCodePageCount = std::size(kLocaleCodePages);\n\n"
        << "} // namespace quillmark::convert::tables\n";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: codepage-gen CODEPAGE_DIR LOCALE_TSV OUTPUT_DIR\n";
        return 2;
    }
    try {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(argv[1])) {
            auto name = entry.path().filename().string();
            if (name.starts_with("bestfit") && name.ends_with(".txt"))
                files.push_back(entry.path());
        }
        std::vector<unsigned> numbers;
        for (const auto& file : files) {
            auto cp = parse(file);
            writeCodePage(cp, argv[3]);
            numbers.push_back(cp.number);
        }
        std::sort(numbers.begin(), numbers.end());
        writeIndex(numbers, argv[3]);
        writeLocales(argv[2], argv[3]);
        std::cout << "wrote " << numbers.size() << " code pages and the locale table to " << argv[3]
                  << '\n';
    } catch (const std::exception& e) {
        std::cerr << "codepage-gen: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
