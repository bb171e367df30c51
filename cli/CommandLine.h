#pragma once

#include "RunRequest.h"
#include "run/Statements.h"

#include <filesystem>
#include <optional>
#include <ostream>

namespace quillmark::cli {

// Reads the command line, and the settings file it names, into a request; options override the
// file. --help and --version print to `out` and give no request. Throws BadRequest for anything
// the command cannot work with, its message naming the option or the file.
std::optional<RunRequest> parseCommandLine(int argc, const char* const* argv, std::ostream& out);

// The text of an argument or of the environment as the system hands it over: the ANSI code page
// on Windows, UTF-8 elsewhere.
std::u16string systemText(const std::string& text);
// And back, for what the command prints.
std::string systemBytes(std::u16string_view text);
// A file named on the command line, and its name for a message. On Windows the name comes in the
// ANSI code page, which the standard library's narrow paths do not use there.
std::filesystem::path systemPath(const std::string& name);
std::string systemName(const std::filesystem::path& file);

// The names the run's statements are made of.
run::TableNames tableNames(const RunRequest& request);
// The table as messages name it: "table", or "schema"."table".
std::string shownTable(const RunRequest& request);

} // namespace quillmark::cli
