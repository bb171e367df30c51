#include "settings/SettingsFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quillmark::settings {

namespace fs = std::filesystem;

namespace {

std::string cannotRead(std::string_view name, std::string_view reason) {
    return "Cannot read the settings file \"" + std::string(name) + "\": " + std::string(reason) +
           ".";
}

} // namespace

UnreadableSettingsFile::UnreadableSettingsFile(const fs::path& file, std::string reason)
    : SettingsError(cannotRead(file.string(), reason) +
                    " Make it a readable file or remove it, then start the program again."),
      reason_(std::move(reason)) {}

std::string UnreadableSettingsFile::naming(std::string_view name) const {
    return cannotRead(name, reason_);
}

SettingsFile readSettingsFile(const fs::path& file, const convert::CodePage& ansi) {
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        throw UnreadableSettingsFile(file, "it is not a file");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw UnreadableSettingsFile(file, std::strerror(errno));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        throw UnreadableSettingsFile(file, "reading failed");
    DecodedText decoded = decodeText(bytes.view(), ansi);
    return {IniTable::parse(decoded.text), decoded.encoding};
}

} // namespace quillmark::settings
