// A crash record whose box process never came becomes a report at the next start.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "DialogScript.h"
#include "RawRecord.h"
#include "ReportBuilder.h"
#include "crashreport/CrashReporter.h"

namespace {

void writeRecord(const QString& path, const QDateTime& modified) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("cause SIGBUS (bus error)\npid 4242\ntid 4242\nreg rip 1234\nframe 1234\nthread 4242 quillmark\nmaps\n");
    file.flush();
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

TEST(LeftoverRecordTest, SettledRecordBecomesAReportAndAFreshOneIsLeftToItsBoxProcess) {
    const QString folder = QFileInfo(crashreport::reportFilePath()).absolutePath();
    QFile::remove(crashreport::reportFilePath());
    QDir().mkpath(folder);
    const QString settled = folder + QStringLiteral("/crash-4242.raw");
    const QString fresh = folder + QStringLiteral("/crash-4343.raw");
    writeRecord(settled, QDateTime::currentDateTime().addSecs(-120));
    writeRecord(fresh, QDateTime::currentDateTime());

    crashreport::saveLeftoverRecords(folder);

    const QByteArray report = readAll(crashreport::reportFilePath());
    EXPECT_EQ(countOf(report, crashreport::reportStart), 1);
    EXPECT_TRUE(report.contains("SIGBUS (bus error)"));
    EXPECT_TRUE(report.contains("process id        : 4242"));
    EXPECT_FALSE(QFile::exists(settled));
    EXPECT_TRUE(QFile::remove(fresh));
}

} // namespace
