#include "ReportFile.h"

#include "ReportBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <stdexcept>

namespace crashreport {

void appendReport(const QString& path, const QString& report, qsizetype limit) {
    QByteArray content;
    if (QFile old(path); old.open(QIODevice::ReadOnly))
        content = old.readAll();
    QByteArray added = report.toUtf8();
    if (added.size() >= limit) // a single report that big keeps its beginning, where the cause is
        added = added.left(limit - 2) + '\n';

    // The oldest reports go first, whole: one cut at the first report start after which the rest
    // fits.
    const QByteArray start = '\n' + QByteArray(reportStart) + '\n';
    qsizetype keepFrom = 0;
    while (keepFrom < content.size() && content.size() - keepFrom + added.size() >= limit) {
        const qsizetype next = content.indexOf(start, keepFrom + 1);
        keepFrom = next < 0 ? content.size() : next + 1;
    }
    content.remove(0, keepFrom);

    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content + added) < 0 || !file.commit())
        throw std::runtime_error("The bug report could not be saved to \"" + path.toStdString() +
                                 "\": " + file.errorString().toStdString());
}

} // namespace crashreport
