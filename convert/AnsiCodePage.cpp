#include "convert/AnsiCodePage.h"

#include "LocaleCodePages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quillmark::convert {

namespace {

constexpr unsigned kFallback = 1252;

const tables::LocaleCodePage* findLocale(std::string_view name) {
    const auto* begin = tables::kLocaleCodePages;
    const auto* end = begin + tables::kLocaleCodePageCount;
    const auto* it =
        std::lower_bound(begin, end, name, [](const auto& entry, std::string_view key) {
            return std::string_view(entry.name) < key;
        });
    return it != end && std::string_view(it->name) == name ? it : nullptr;
}

} // namespace

unsigned ansiCodePageForLocale(std::string_view locale) {
    // language[_territory][.codeset][@modifier]
    std::string_view modifier;
    if (auto at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at);
        locale = locale.substr(0, at);
    }
    if (auto dot = locale.find('.'); dot != std::string_view::npos)
        locale = locale.substr(0, dot);
    const std::string base(locale);
    std::string language = base.substr(0, base.find('_'));
    for (const std::string& candidate : {base + std::string(modifier), base, language}) {
        if (candidate.empty())
            continue;
        if (const auto* entry = findLocale(candidate))
            return entry->codePage;
    }
    return kFallback;
}

unsigned ansiCodePageFromEnvironment() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return ansiCodePageForLocale(value);
    }
    return kFallback;
}

#ifdef _WIN32
const CodePage& systemAnsiCodePage() {
    static const CodePage codePage = CodePage::fromWindows(GetACP());
    return codePage;
}
#else
const CodePage& systemAnsiCodePage() {
    static const CodePage codePage = CodePage::load(ansiCodePageFromEnvironment());
    return codePage;
}
#endif

} // namespace quillmark::convert
