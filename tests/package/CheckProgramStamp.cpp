// package_check_stamp PROGRAM...: each program file is stamped with its checksum and the checksum
// holds, by the check the program itself makes at start.
#include "ProgramStamp.h"
#include "crashreport/CrashReporter.h"

#include <QFile>
#include <QString>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM...\n", argv[0]);
        return 2;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "%s: cannot read\n", argv[i]);
            ++failures;
            continue;
        }
        const QByteArray content = file.readAll();
        // The program's own check passes a file that was never stamped; a package must not hold
        // one.
        const qsizetype at = content.indexOf(QByteArrayView(quillmark::crashreport::stampMarker()));
        const auto* bytes = reinterpret_cast<const unsigned char*>(content.constData());
        if (at < 0 || content.size() - at < qsizetype(quillmark::crashreport::stampSize) ||
            !quillmark::crashreport::isStamped(bytes + at)) {
            std::fprintf(stderr, "%s: not stamped with its checksum\n", argv[i]);
            ++failures;
        } else if (const auto problem = quillmark::crashreport::checkProgramFile(path)) {
            std::fprintf(stderr, "%s: %s\n", argv[i], problem->toLocal8Bit().constData());
            ++failures;
        } else {
            std::printf("%s: checksum holds\n", argv[i]);
        }
    }
    return failures == 0 ? 0 : 1;
}
