#pragma once

#include "convert/AnsiCodePage.h"
#include "convert/CodePage.h"
#include "settings/IniTable.h"
#include "settings/SettingsError.h"
#include "settings/TextEncoding.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <string>

namespace quillmark::settings {

// The settings file could not be written at the end: what() names the file, the reason and what
// it means for the user.
class UnwritableSettingsFile : public SettingsError {
  public:
    UnwritableSettingsFile(const std::filesystem::path& file, const std::string& reason);
};

// One INI file held in memory: read whole when the storage is made, written whole once at the end
// (by close(), or else when it is destroyed), and touched nowhere in between.
class IniFileStorage {
  public:
    // Reads the file if it exists (no file: an empty table) and notes whether it is read-only.
    // An empty path means there is no file to read or write. Throws SettingsError when the file
    // exists but cannot be read.
    explicit IniFileStorage(std::filesystem::path file,
                            convert::CodePage ansi = convert::systemAnsiCodePage());
    // Writes the table unless close() came first; a failure goes to onWriteError, and is dropped
    // when that is not set.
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

    // The write at the end, where its failure can still be told: writes the table as flush() does,
    // once; afterwards the destructor writes nothing, whether this succeeded or not. Throws
    // UnwritableSettingsFile naming the file and the reason; the file then stays as it was.
    void close();

    // The storage's error event: failures of the write at destruction time.
    std::function<void(const std::exception&)> onWriteError;

  private:
    std::filesystem::path file_;
    convert::CodePage ansi_;
    IniTable table_;
    TextEncoding encoding_ = TextEncoding::Ansi;
    bool readOnly_ = false;
    bool closed_ = false;
};

} // namespace quillmark::settings
