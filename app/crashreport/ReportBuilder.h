#pragma once

#include "Failure.h"

#include <QString>

namespace quillmark::crashreport {

// The line every report begins with; the report file is cut into reports at it.
inline constexpr char reportStart[] = "----- bug report -----";

QString buildReport(const Failure& failure);

// Adds what the user typed in the Send Assistant: the contact lines in the header and a section of
// its own for what they were doing.
QString addSenderDetails(const QString& report, const QString& name, const QString& email,
                         const QString& details);

} // namespace quillmark::crashreport
