#pragma once

#include <QByteArray>
#include <QString>

class QObject;

// Passwords the user typed, kept out of every report. The reporter finds password boxes as they are
// shown; their texts are kept in a fixed buffer as well, so that the fatal-signal handler can blank
// them without touching the heap.
namespace quillmark::crashreport::secrets {

void watch(QObject* widget);   // called for every widget shown; takes password boxes only
QString scrub(QString text);   // every password replaced by asterisks
void scrub(QByteArray& bytes); // the same in raw memory, in each encoding the text may have there
void scrubRaw(char* bytes, std::size_t size) noexcept; // async-signal-safe

} // namespace quillmark::crashreport::secrets
