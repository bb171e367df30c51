#pragma once

#include "convert/AnsiCodePage.h"
#include "convert/CodePage.h"
#include "settings/IniTable.h"
#include "settings/TextEncoding.h"

#include <exception>
#include <filesystem>
#include <functional>

namespace quillmark::settings {

// One INI file held in memory: read whole when the storage is made, written whole when it is
// destroyed, and touched nowhere in between.
class IniFileStorage {
  public:
    // Reads the file if it exists (no file: an empty table) and notes whether it is read-only.
    // An empty path means there is no file to read or write. Throws SettingsError when the file
    // exists but cannot be read.
    explicit IniFileStorage(std::filesystem::path file,
                            convert::CodePage ansi = convert::systemAnsiCodePage());
    // Writes the table; a failure goes to onWriteError, and is dropped when that is not set.
    ~IniFileStorage();
    IniFileStorage(const IniFileStorage&) = delete;
    IniFileStorage& operator=(const IniFileStorage&) = delete;

    IniTable& table() noexcept { return table_; }
    const IniTable& table() const noexcept { return table_; }
    const std::filesystem::path& fileName() const noexcept { return file_; }

    // Writes the whole table unless there is no path or the file is read-only: the folder is made
    // if missing, and the file is replaced in one step in the encoding it was read in.
    // Throws std::filesystem::filesystem_error.
    void flush() const;

    // The storage's error event: failures of the write at destruction time.
    std::function<void(const std::exception&)> onWriteError;

  private:
    std::filesystem::path file_;
    convert::CodePage ansi_;
    IniTable table_;
    TextEncoding encoding_ = TextEncoding::Ansi;
    bool readOnly_ = false;
};

} // namespace quillmark::settings
