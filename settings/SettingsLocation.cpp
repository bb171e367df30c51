#include "settings/SettingsLocation.h"

#include <cstdlib>

#ifdef _WIN32
#include <shlobj.h>
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace quillmark::settings {

namespace fs = std::filesystem;

#ifdef _WIN32

std::optional<fs::path> userDataFolder() {
    PIDLIST_ABSOLUTE list = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_APPDATA, &list)) || !list)
        return std::nullopt;
    wchar_t buffer[MAX_PATH] = {};
    BOOL found = SHGetPathFromIDListW(list, buffer);
    CoTaskMemFree(list);
    if (!found || buffer[0] == L'\0')
        return std::nullopt;
    return fs::path(buffer);
}

#else

namespace {

std::optional<fs::path> absoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value || !fs::path(value).is_absolute())
        return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> homeFolder() {
    if (auto home = absoluteFromEnvironment("HOME"))
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return fs::path(entry->pw_dir);
    return std::nullopt;
}

} // namespace

std::optional<fs::path> userDataFolder() {
    // A relative $XDG_CONFIG_HOME is invalid by its own definition and is passed over.
    if (auto config = absoluteFromEnvironment("XDG_CONFIG_HOME"))
        return config;
    if (auto home = homeFolder())
        return *home / ".config";
    return std::nullopt;
}

#endif

fs::path userFilePath(std::string_view fileName) {
    if (auto folder = userDataFolder())
        return *folder / fileName;
#ifdef _WIN32
    return fs::path(L"\\") / fileName;
#else
    return fs::path("/") / fileName;
#endif
}

} // namespace quillmark::settings
