#include "ProgramStamp.h"
#include "crashreport/CrashReporter.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <cstring>

// Filled in by quillmark-stamp after linking; a file whose stamp is still the unstamped one was
// never stamped and is not checked. constinit: the bytes must be in the file, not made at start.
extern "C" __attribute__((
    used)) constinit volatile const quillmark::crashreport::StampBytes quillmark_program_stamp =
    quillmark::crashreport::unstampedStamp();

namespace quillmark::crashreport {

std::optional<QString> checkProgramFile(const QString& path) {
    const QString corrupt =
        QStringLiteral("The file \"%1\" seems to be corrupt!").arg(QFileInfo(path).fileName());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return corrupt;
    const QByteArray content = file.readAll();
    unsigned char marker[stampMarkerSize];
    for (std::size_t i = 0; i < stampMarkerSize; ++i)
        marker[i] = quillmark_program_stamp.bytes[i];
    const QByteArrayView markerView(reinterpret_cast<const char*>(marker), stampMarkerSize);
    const qsizetype at = content.indexOf(markerView);
    if (at < 0 || content.size() - at < static_cast<qsizetype>(stampSize))
        return corrupt;
    if (content.indexOf(markerView, at + 1) >= 0)
        return std::nullopt; // the stamping tool refuses such a file, so it was never stamped
    const auto* bytes = reinterpret_cast<const unsigned char*>(content.constData());
    if (!isStamped(bytes + at))
        return std::nullopt; // not stamped: a development build
    if (fileChecksum(bytes, static_cast<std::size_t>(content.size()),
                     static_cast<std::size_t>(at)) != storedChecksum(bytes + at))
        return corrupt;
    return std::nullopt;
}

bool checkProgramFileAtStart() {
    // Main always calls this before the window opens.
    const QString path = QCoreApplication::applicationFilePath();
    const auto problem = checkProgramFile(path);
    if (!problem)
        return true;
    QMessageBox::critical(nullptr, QFileInfo(path).fileName(), *problem);
    return false;
}

} // namespace quillmark::crashreport
