#pragma once

#include <filesystem>
#include <string_view>

namespace quillmark::files {

// Gives the file exactly these bytes, so that it is at every moment either the old file or the
// new one: the bytes go to a temporary file in the same folder, which then takes the file's place.
// The new file keeps the old one's permissions; a symbolic link is followed, not replaced.
// Temporary files of earlier writes whose process has died are removed from that folder first.
// Throws std::filesystem::filesystem_error when any step fails; the old file is then untouched.
void replaceFile(const std::filesystem::path& file, std::string_view bytes);

// The nearest thing to Windows' read-only attribute: no write permission for anyone, or none for
// this user (a file the program may not write is never replaced behind its owner's back).
bool isReadOnly(const std::filesystem::path& file);

} // namespace quillmark::files
