#pragma once

#include "convert/CodePage.h"
#include "settings/IniTable.h"
#include "settings/SettingsError.h"
#include "settings/TextEncoding.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace quillmark::settings {

// A settings file as it was read: its table and the encoding its bytes were in.
struct SettingsFile {
    IniTable table;
    TextEncoding encoding = TextEncoding::Ansi;
};

// A settings file that is not a regular file or cannot be read. what() names the file and tells
// the window's user what to do; a caller that names files its own way words it with naming().
class UnreadableSettingsFile : public SettingsError {
  public:
    UnreadableSettingsFile(const std::filesystem::path& file, std::string reason);
    // "Cannot read the settings file "<name>": <reason>."
    std::string naming(std::string_view name) const;

  private:
    std::string reason_;
};

// Reads the whole file, decodes it by its byte-order mark (none: the ANSI code page) and parses
// it. Throws UnreadableSettingsFile.
SettingsFile readSettingsFile(const std::filesystem::path& file, const convert::CodePage& ansi);

} // namespace quillmark::settings
