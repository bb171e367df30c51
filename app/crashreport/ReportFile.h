#pragma once

#include <QString>

namespace quillmark::crashreport {

// The report file's name in its folder, and the size it is kept under.
inline constexpr char reportFileName[] = "bugreport.txt";
inline constexpr qsizetype reportFileLimit = 100000;

// Appends `report` to the file, dropping the oldest whole reports first so that the file stays
// under `limit` bytes. The file is replaced in one step, so a failure midway leaves it as it was.
// Throws std::runtime_error if it can't be written.
void appendReport(const QString& path, const QString& report, qsizetype limit = reportFileLimit);

} // namespace quillmark::crashreport
