#include "ProgramStamp.h"
#include "crashreport/CrashReporter.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <cstring>

// Filled in by quillmark-stamp after linking; a file that still says 0xff everywhere after the
// marker was never stamped and is not checked.
using quillmark::crashreport::stampMarker;
extern "C" __attribute__((used)) volatile const unsigned char
    quillmark_program_stamp[quillmark::crashreport::stampSize] = {stampMarker()[0],
                                                                  stampMarker()[1],
                                                                  stampMarker()[2],
                                                                  stampMarker()[3],
                                                                  stampMarker()[4],
                                                                  stampMarker()[5],
                                                                  stampMarker()[6],
                                                                  stampMarker()[7],
                                                                  0xff,
                                                                  0xff,
                                                                  0xff,
                                                                  0xff,
                                                                  0xff,
                                                                  0xff,
                                                                  0xff,
                                                                  0xff};
static_assert(quillmark::crashreport::stampSize == 16);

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
        marker[i] = quillmark_program_stamp[i];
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
    const QString path = QCoreApplication::applicationFilePath();
    const auto problem = checkProgramFile(path);
    if (!problem)
        return true;
    QMessageBox::critical(nullptr, QFileInfo(path).fileName(), *problem);
    return false;
}

} // namespace quillmark::crashreport
