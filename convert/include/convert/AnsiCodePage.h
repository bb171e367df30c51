#pragma once

#include "convert/CodePage.h"

#include <string_view>

namespace quillmark::convert {

// The ANSI code page that a Windows-compatible system gives a POSIX locale name such as
// "ja_JP.UTF-8" or "sr_RS@latin": the character set part is ignored; language, territory and
// modifier are matched first, then language and territory, then language alone. Anything that
// matches nothing (and C, POSIX or an empty name) gives 1252.
unsigned ansiCodePageForLocale(std::string_view locale);

// The code page of the user's locale, from LC_ALL, else LC_CTYPE, else LANG.
unsigned ansiCodePageFromEnvironment();

// The system's ANSI code page, read once on first use and the same for the rest of the process:
// GetACP on Windows, the user's locale elsewhere.
const CodePage& systemAnsiCodePage();

} // namespace quillmark::convert
