#include "ReportFile.h"

#include "ReportBuilder.h"
#include "files/ReplaceFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace quillmark::crashreport {

void appendReport(const QString& path, const QString& report, qsizetype limit) {
    // A report is added to the file, never replaces it.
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
    content += added;
    try {
        // As the settings file is written: never half-written, its permissions and links kept.
        quillmark::files::replaceFile(
            std::filesystem::path(path.toStdU16String()),
            std::string_view(content.constData(), std::size_t(content.size())));
    } catch (const std::filesystem::filesystem_error& e) {
        throw std::runtime_error("The bug report could not be saved to \"" + path.toStdString() +
                                 "\": " + e.code().message());
    }
}

} // namespace quillmark::crashreport
