#pragma once

#include <QByteArray>
#include <QString>

class QObject;

// Passwords the user typed, kept out of every report. The reporter finds password boxes as they are
// shown; their texts are kept for the crash handler as well (record::keepSecrets).
namespace quillmark::crashreport::secrets {

void watch(QObject* widget);   // called for every widget shown; takes password boxes only
QString scrub(QString text);   // every password replaced by asterisks
void scrub(QByteArray& bytes); // the same in raw memory, in each encoding the text may have there

} // namespace quillmark::crashreport::secrets
