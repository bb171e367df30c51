#include "ReportFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

#include "ReportBuilder.h"

namespace crashreport {

void appendReport(const QString& path, const QString& report, qsizetype limit) {
    QByteArray content;
    if (QFile old(path); old.open(QIODevice::ReadOnly))
        content = old.readAll();
    QByteArray added = report.toUtf8();
    if (added.size() >= limit) // a single report that big keeps its beginning, where the cause is
        added = added.left(limit - 2) + '\n';

    const QByteArray start = QByteArray(reportStart) + '\n';
    while (!content.isEmpty() && content.size() + added.size() >= limit) {
        const qsizetype next = content.indexOf('\n' + start, 1);
        content = next < 0 ? QByteArray() : content.mid(next + 1);
    }

    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content + added) < 0 || !file.commit())
        throw std::runtime_error("The bug report could not be saved to \"" + path.toStdString() +
                                 "\": " + file.errorString().toStdString());
}

} // namespace crashreport
