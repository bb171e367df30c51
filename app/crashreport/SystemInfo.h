#pragma once

#include <QByteArray>
#include <QString>

namespace quillmark::crashreport {

QByteArray
readProcFile(const QString& path);          // /proc files have no size, so they are read to the end
QString threadList(qint64 pid);             // "tid name" per line
QString moduleList(const QByteArray& maps); // "start-end path" per mapped file
QString processList();                      // "pid name" per process; no command lines
QString hardwareSummary();                  // processor, memory, screens

} // namespace quillmark::crashreport
