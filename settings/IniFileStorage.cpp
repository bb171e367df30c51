#include "settings/IniFileStorage.h"

#include "settings/ReplaceFile.h"
#include "settings/SettingsError.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quillmark::settings {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void cannotRead(const fs::path& file, const std::string& reason) {
    throw SettingsError("Cannot read the settings file \"" + file.string() + "\": " + reason +
                        ". Make it a readable file or remove it, then start the program again.");
}

std::string readWhole(const fs::path& file) {
    if (!fs::is_regular_file(file))
        cannotRead(file, "it is not a file");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        cannotRead(file, std::strerror(errno));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        cannotRead(file, "reading failed");
    return std::move(bytes).str();
}

} // namespace

IniFileStorage::IniFileStorage(fs::path file, convert::CodePage ansi)
    : file_(std::move(file)), ansi_(std::move(ansi)) {
    std::error_code ec;
    if (file_.empty() || !fs::exists(file_, ec))
        return;
    DecodedText decoded = decodeText(readWhole(file_), ansi_);
    table_ = IniTable::parse(decoded.text);
    encoding_ = decoded.encoding;
    readOnly_ = isReadOnly(file_);
}

IniFileStorage::~IniFileStorage() {
    try {
        flush();
    } catch (const std::exception& e) {
        // Without a handler the failure is dropped: this run's values are lost, the file stays.
        if (OnError)
            OnError(e);
    }
}

void IniFileStorage::flush() const {
    if (file_.empty() || readOnly_)
        return;
    fs::path folder = file_.parent_path();
    if (!folder.empty())
        fs::create_directories(folder);
    replaceFile(file_, encodeText(table_.text(), encoding_, ansi_));
}

} // namespace quillmark::settings
