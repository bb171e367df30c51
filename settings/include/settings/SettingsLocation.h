#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quillmark::settings {

// The user's roaming application-data folder: CSIDL_APPDATA on Windows; elsewhere
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config. Empty when none can be found.
std::optional<std::filesystem::path> userDataFolder();

// The file directly in that folder; without a folder, the file at the root of the current drive
// (of the file system elsewhere).
std::filesystem::path userFilePath(std::string_view fileName);

} // namespace quillmark::settings
