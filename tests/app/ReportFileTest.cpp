// The report file stays under its limit by dropping the oldest reports whole.
#include "ReportFile.h"

#include "DialogScript.h"
#include "ReportBuilder.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillmark::testing;

namespace {

// The number stands at both the head and the end, so a report cut at either side can be noticed.
// `size` counts the filler alone; the marker lines come on top.
QString report(int number, int size) {
    QString text = QString::fromLatin1(quillmark::crashreport::reportStart) +
                   QStringLiteral("\nreport %1\n").arg(number);
    text += QString(size, QLatin1Char('x')) + QStringLiteral("\nend of report %1\n\n").arg(number);
    return text;
}

TEST(ReportFileTest, ManyReportsKeepTheFileUnderTheLimitAndWhole) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Quillmark/bugreport.txt"));
    // The filler varies from 300 to 1199 characters: 337 for i = 1, 1188 for i = 24, 325 for i =
    // 25. All 400 reports come to about 300,000.
    for (int i = 1; i <= 400; ++i)
        quillmark::crashreport::appendReport(path, report(i, 300 + (i * 37) % 900));

    const QByteArray content = readAll(path);
    EXPECT_LT(content.size(), quillmark::crashreport::reportFileLimit);
    // Reports are dropped whole, so the space left under the limit can reach the size of one: up
    // to 1199 filler characters and the marker lines.
    EXPECT_GT(content.size(), quillmark::crashreport::reportFileLimit - 1400)
        << "only as much as needed is dropped";
    EXPECT_TRUE(content.startsWith(quillmark::crashreport::reportStart));
    const int reports = countOf(content, quillmark::crashreport::reportStart);
    EXPECT_EQ(countOf(content, "end of report"), reports);
    EXPECT_TRUE(content.endsWith("end of report 400\n\n"));
    // The kept reports must be the newest, so 130 left would make the oldest number 271.
    const int first = 400 - reports + 1;
    // The line breaks around the number keep report 27 from matching report 271.
    EXPECT_TRUE(content.contains(QStringLiteral("\nreport %1\n").arg(first).toUtf8()));
}

TEST(ReportFileTest, ReportLargerThanTheLimitReplacesTheFileAndStaysUnder) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bugreport.txt"));
    quillmark::crashreport::appendReport(path, report(1, 100));
    // The filler alone is over the limit, so the test asks for the head of report 2 and not for
    // its end line.
    quillmark::crashreport::appendReport(path, report(2, 150000));
    const QByteArray content = readAll(path);
    EXPECT_LT(content.size(), quillmark::crashreport::reportFileLimit);
    EXPECT_TRUE(
        content.startsWith(QByteArray(quillmark::crashreport::reportStart) + "\nreport 2\n"));
}

TEST(ReportFileTest, FileFarOverTheLimitKeepsOnlyTheNewestReportsThatFit) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bugreport.txt"));
    QFile big(path);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // Written directly, as appendReport would trim the file on the way. Each report takes about
    // 2000 bytes, some 5.4 million together.
    for (int i = 1; i <= 2700; ++i)
        big.write(report(i, 1950).toUtf8());
    // Closed first, so that the size and the append see all the bytes.
    big.close();
    ASSERT_GT(QFileInfo(path).size(), 5'000'000);

    quillmark::crashreport::appendReport(path, report(2701, 500));
    const QByteArray content = readAll(path);
    EXPECT_LT(content.size(), quillmark::crashreport::reportFileLimit);
    // One report here is just under 2100 bytes, so a larger gap means that one too many was
    // dropped.
    EXPECT_GT(content.size(), quillmark::crashreport::reportFileLimit - 2100);
    EXPECT_TRUE(content.startsWith(quillmark::crashreport::reportStart));
    EXPECT_TRUE(content.endsWith("end of report 2701\n\n"));
    const int reports = countOf(content, quillmark::crashreport::reportStart);
    EXPECT_EQ(countOf(content, "end of report"), reports);
    EXPECT_TRUE(content.contains(QStringLiteral("\nreport %1\n").arg(2701 - reports + 1).toUtf8()));
}

} // namespace
