#include "RawRecord.h"

#include "ReportBuilder.h"
#include "ReportFile.h"
#include "crashreport/CrashReporter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace quillmark::crashreport {

Failure readCrashRecord(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("The crash record \"" + path.toStdString() +
                                 "\" can't be read: " + file.errorString().toStdString());
    Failure failure;
    failure.programFile = QCoreApplication::applicationFilePath();
    const QByteArray content = file.readAll();
    const qsizetype mapsAt = content.indexOf("\nmaps\n");
    if (mapsAt >= 0)
        failure.maps = content.mid(mapsAt + 6);
    for (const QByteArray& line : content.left(mapsAt < 0 ? content.size() : mapsAt).split('\n')) {
        const qsizetype space = line.indexOf(' ');
        const QByteArray key = line.left(space),
                         value = space < 0 ? QByteArray() : line.mid(space + 1);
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
                failure.registers.emplace_back(QString::fromLatin1(parts[0]),
                                               parts[1].toULongLong(nullptr, 16));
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
    if (failure.message.isEmpty() && !failure.cause.isEmpty())
        failure.message = QStringLiteral("The program was stopped by %1.").arg(failure.cause);
    return failure;
}

void saveLeftoverRecords(const QString& folder) {
    const QDateTime settled = QDateTime::currentDateTime().addSecs(-60);
    for (const QFileInfo& record :
         QDir(folder).entryInfoList({QStringLiteral("crash-*.raw")}, QDir::Files)) {
        if (record.lastModified() > settled)
            continue; // a box process may be reading it right now
        // A record without its first line was cut off before it said anything: nothing to report.
        if (const Failure failure = readCrashRecord(record.filePath()); !failure.cause.isEmpty())
            appendReport(reportFilePath(), buildReport(failure));
        QFile::remove(record.filePath());
    }
}

} // namespace quillmark::crashreport
