#include "settings/IniFileStorage.h"

#include "files/ReplaceFile.h"
#include "settings/SettingsFile.h"

#include <exception>
#include <system_error>

namespace quillmark::settings {

namespace fs = std::filesystem;

UnwritableSettingsFile::UnwritableSettingsFile(const fs::path& file, const std::string& reason)
    : SettingsError("Cannot write the settings file \"" + file.string() + "\": " + reason +
                    ". This run's values are not kept; the file holds what it held before.") {}

IniFileStorage::IniFileStorage(fs::path file, convert::CodePage ansi)
    : file_(std::move(file)), ansi_(std::move(ansi)) {
    std::error_code ec;
    if (file_.empty() || !fs::exists(file_, ec))
        return;
    SettingsFile read = readSettingsFile(file_, ansi_);
    table_ = std::move(read.table);
    encoding_ = read.encoding;
    readOnly_ = files::isReadOnly(file_);
}

IniFileStorage::~IniFileStorage() {
    if (closed_)
        return;
    try {
        flush();
    } catch (const std::exception& e) {
        // Without a handler the failure is dropped: this run's values are lost, the file stays.
        if (onWriteError)
            onWriteError(e);
    }
}

void IniFileStorage::close() {
    if (closed_)
        return;
    closed_ = true;
    try {
        flush();
    } catch (const fs::filesystem_error& e) {
        throw UnwritableSettingsFile(file_, e.code().message());
    } catch (const std::exception& e) {
        throw UnwritableSettingsFile(file_, e.what());
    }
}

void IniFileStorage::flush() const {
    if (file_.empty() || readOnly_)
        return;
    fs::path folder = file_.parent_path();
    if (!folder.empty())
        fs::create_directories(folder);
    files::replaceFile(file_, encodeText(table_.text(), encoding_, ansi_));
}

} // namespace quillmark::settings
