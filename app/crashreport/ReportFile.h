#pragma once

#include "ReporterSettings.h"

#include <QString>

namespace quillmark::crashreport {

inline constexpr qsizetype reportFileLimit = reporterSettings.reportFileSize;

// Appends `report` to the file, dropping the oldest whole reports first so that the file stays
// under `limit` bytes. The file is replaced in one step, so a failure midway leaves it as it was.
// Throws std::runtime_error if it can't be written.
void appendReport(const QString& path, const QString& report, qsizetype limit = reportFileLimit);

} // namespace quillmark::crashreport
