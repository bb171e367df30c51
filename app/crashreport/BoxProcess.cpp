#include <QApplication>
#include <QFile>
#include <cstdio>
#include <cstring>

#include "FatalSignals.h"
#include "Reporting.h"
#include "crashreport/CrashReporter.h"

// The box of a crashed process, shown by a fresh process of our program file from the raw record
// the signal handler wrote.
namespace crashreport {
namespace {

Failure readRecord(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("The crash record \"" + path.toStdString() + "\" can't be read: " +
                                 file.errorString().toStdString());
    Failure failure;
    failure.programFile = QCoreApplication::applicationFilePath();
    const QByteArray content = file.readAll();
    const qsizetype mapsAt = content.indexOf("\nmaps\n");
    if (mapsAt >= 0)
        failure.maps = content.mid(mapsAt + 6);
    for (const QByteArray& line : content.left(mapsAt < 0 ? content.size() : mapsAt).split('\n')) {
        const qsizetype space = line.indexOf(' ');
        const QByteArray key = line.left(space), value = space < 0 ? QByteArray() : line.mid(space + 1);
        if (key == "cause")
            failure.cause = QString::fromUtf8(value);
        else if (key == "pid")
            failure.pid = value.toLongLong();
        else if (key == "tid")
            failure.tid = value.toLongLong();
        else if (key == "class")
            failure.className = QString::fromUtf8(value);
        else if (key == "message")
            failure.message = QString::fromUtf8(value);
        else if (key == "reg") {
            const QList<QByteArray> parts = value.split(' ');
            if (parts.size() == 2)
                failure.registers.emplace_back(QString::fromLatin1(parts[0]), parts[1].toULongLong(nullptr, 16));
        } else if (key == "frame")
            failure.frames.push_back(value.toULongLong(nullptr, 16));
        else if (key == "stack" || key == "code") {
            const QList<QByteArray> parts = value.split(' ');
            const auto address = parts.value(0).toULongLong(nullptr, 16);
            const QByteArray bytes = QByteArray::fromHex(parts.value(1));
            if (key == "stack") {
                failure.stackAddress = address;
                failure.stack = bytes;
            } else {
                failure.codeAddress = address;
                failure.code = bytes;
            }
        } else if (key == "thread")
            failure.threads += QString::fromUtf8(value) + '\n';
    }
    if (failure.message.isEmpty())
        failure.message = QStringLiteral("The program was stopped by %1.").arg(failure.cause);
    return failure;
}

} // namespace

bool runBoxProcessIfAsked(int argc, char** argv, int& exitCode) {
    if (argc != 3 || std::strcmp(argv[1], boxProcessArgument) != 0)
        return false;
    QApplication application(argc, argv);
    const QString record = QString::fromLocal8Bit(argv[2]);
    const Failure failure = readRecord(record);
    QFile::remove(record);
    std::fprintf(stderr, "%s: %s; the bug report is in %s\n", argv[0], failure.cause.toLocal8Bit().constData(),
                 reportFilePath().toLocal8Bit().constData());
    reportFailure(failure, false); // restart and close end this process
    exitCode = 0;
    return true;
}

} // namespace crashreport
