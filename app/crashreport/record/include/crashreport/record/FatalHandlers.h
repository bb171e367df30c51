#pragma once

#include <filesystem>

namespace quillmark::crashreport::record {

// The argument that makes our program file the box process for a raw record: the program is
// started with it, the record's path and nothing else.
inline constexpr char boxProcessArgument[] = "--quillmark-crash-box";

// Installs the handlers of fatal failures (signals on Linux, unhandled structured exceptions on
// Windows) and of std::terminate. `recordFolder` is where the raw record of a crash is written
// before the box process, `programFile` started with boxProcessArgument, turns it into a report.
void installFatalHandlers(const std::filesystem::path& programFile,
                          const std::filesystem::path& recordFolder);

} // namespace quillmark::crashreport::record
