#pragma once

#include "Failure.h"

#include <QString>

namespace quillmark::crashreport {

// The record the fatal-signal handler writes: "key value" lines, then "maps" and the memory map.
Failure readCrashRecord(const QString& path);

// Records whose box process never came (it could not be started, or was killed first) become
// reports at the next start, so that no crash goes unreported.
void saveLeftoverRecords(const QString& folder);

} // namespace quillmark::crashreport
