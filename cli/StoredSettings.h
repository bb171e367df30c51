#pragma once

#include "data/Connection.h"

#include <filesystem>
#include <optional>
#include <string>

namespace quillmark::cli {

// The values a quillmark.txt written by the window holds for a run; a key that is missing stays
// empty, as the window's box keeps its text.
struct StoredSettings {
    std::optional<std::u16string> server;
    std::optional<std::u16string> database;
    std::optional<std::u16string> table;
    std::optional<std::u16string> key;
    std::optional<std::u16string> source;
    std::optional<std::u16string> target;
    std::optional<std::u16string> login;
    std::optional<data::Authentication> authentication;
};

// Reads the file as the window does (byte-order mark or the ANSI code page, section frmMain;
// values ignored when FormVersion is negative, booleans that are no booleans passed over).
// Throws BadRequest naming the file when it is missing or cannot be read, and when FormVersion is
// no number.
StoredSettings readStoredSettings(const std::filesystem::path& file);

} // namespace quillmark::cli
