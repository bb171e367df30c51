#include "SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>

namespace quillmark::crashreport {

QByteArray readProcFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString threadList(qint64 pid) {
    QString out;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    const auto tids = QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& tid : tids)
        out += QStringLiteral("%1 %2\n").arg(
            tid, QString::fromUtf8(readProcFile(base + '/' + tid + "/comm").trimmed()));
    return out;
}

QString moduleList(const QByteArray& maps) {
    // Each file is mapped in several pieces; one line per file from its lowest to its highest
    // address.
    struct Range {
        qulonglong start, end;
    };
    QMap<QString, Range> modules;
    QStringList order;
    // "start-end perms offset dev inode path"; only lines naming a file count.
    static const QRegularExpression mapLine(
        QStringLiteral("^([0-9a-f]+)-([0-9a-f]+)\\s+\\S+\\s+\\S+\\s+\\S+\\s+\\S+\\s+([^\\[].*)$"));
    for (const QByteArray& line : maps.split('\n')) {
        const QRegularExpressionMatch match = mapLine.match(QString::fromUtf8(line));
        if (!match.hasMatch())
            continue;
        const QString path = match.captured(3).trimmed();
        const qulonglong start = match.captured(1).toULongLong(nullptr, 16),
                         end = match.captured(2).toULongLong(nullptr, 16);
        auto it = modules.find(path);
        if (it == modules.end()) {
            modules.insert(path, {start, end});
            order << path;
        } else {
            it->start = std::min(it->start, start);
            it->end = std::max(it->end, end);
        }
    }
    QString out;
    for (const QString& path : order)
        out += QStringLiteral("%1-%2 %3\n")
                   .arg(modules[path].start, 16, 16, QLatin1Char('0'))
                   .arg(modules[path].end, 16, 16, QLatin1Char('0'))
                   .arg(path);
    return out;
}

QString processList() {
    QString out;
    const auto entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QList<qulonglong> pids;
    for (const QString& entry : entries) {
        bool number = false;
        const qulonglong pid = entry.toULongLong(&number);
        if (number)
            pids << pid;
    }
    std::sort(pids.begin(), pids.end());
    for (qulonglong pid : pids) {
        const QByteArray name = readProcFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed();
        if (!name.isEmpty())
            out += QStringLiteral("%1 %2\n").arg(pid).arg(QString::fromUtf8(name));
    }
    return out;
}

QString hardwareSummary() {
    QString out;
    QString cpu;
    for (const QByteArray& line : readProcFile(QStringLiteral("/proc/cpuinfo")).split('\n'))
        if (line.startsWith("model name")) {
            cpu = QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
            break;
        }
    out += QStringLiteral("processor : %1, %2 logical\n")
               .arg(cpu.isEmpty() ? QStringLiteral("unknown") : cpu)
               .arg(QThread::idealThreadCount());
    for (const QByteArray& line : readProcFile(QStringLiteral("/proc/meminfo")).split('\n'))
        if (line.startsWith("MemTotal:") || line.startsWith("MemAvailable:"))
            out += QStringLiteral("memory    : %1\n").arg(QString::fromUtf8(line.simplified()));
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (QScreen* screen : QGuiApplication::screens())
            out += QStringLiteral("screen    : %1 %2x%3 at %4,%5, %6 dpi, %7 bit\n")
                       .arg(screen->name())
                       .arg(screen->geometry().width())
                       .arg(screen->geometry().height())
                       .arg(screen->geometry().x())
                       .arg(screen->geometry().y())
                       .arg(qRound(screen->logicalDotsPerInch()))
                       .arg(screen->depth());
    }
    return out;
}

} // namespace quillmark::crashreport
