#pragma once

#include <QString>

namespace quillmark::crashreport {

// The argument that makes our program file the box process for a raw record: the program is
// started with it, the record's path and nothing else.
inline constexpr char boxProcessArgument[] = "--quillmark-crash-box";

// Installs the handlers of the fatal signals and of std::terminate. `recordFolder` is where the
// raw record of a crash is written before the box process turns it into a report.
void installFatalHandlers(const QString& programFile, const QString& recordFolder);

} // namespace quillmark::crashreport
