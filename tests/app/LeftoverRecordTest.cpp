// A crash record whose box process never came becomes a report at the next start.
#include "DialogScript.h"
#include "RawRecord.h"
#include "ReportBuilder.h"
#include "crashreport/CrashReporter.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace quillmark::testing;

namespace {

// The pid line and the name crash-4242.raw agree, so the process id expected in the report is
// 4242.
constexpr char wholeRecord[] = "cause SIGBUS (bus error)\npid 4242\ntid 4242\nreg rip 1234\nframe "
                               "1234\nthread 4242 quillmark\nmaps\n";

// The age of a record is its file modification time, so each record is given the one its case
// needs.
void writeRecord(const QString& path, const QDateTime& modified,
                 const char* content = wholeRecord) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Flushed before the time is set: text still in the buffer would be written at close and make
    // the record look new again.
    file.flush();
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

TEST(LeftoverRecordTest, SettledRecordBecomesAReportAndAFreshOneIsLeftToItsBoxProcess) {
    const QString folder = QFileInfo(quillmark::crashreport::reportFilePath()).absolutePath();
    // The count of reports below is exact, so one from an earlier run has to go.
    QFile::remove(quillmark::crashreport::reportFilePath());
    QDir().mkpath(folder);
    const QString settled = folder + QStringLiteral("/crash-4242.raw");
    const QString fresh = folder + QStringLiteral("/crash-4343.raw");
    writeRecord(settled, QDateTime::currentDateTime().addSecs(-120));
    writeRecord(fresh, QDateTime::currentDateTime());
    // Cut off before its first line was written: no report, and gone.
    const QString empty = folder + QStringLiteral("/crash-4444.raw");
    writeRecord(empty, QDateTime::currentDateTime().addSecs(-120), "");

    quillmark::crashreport::saveLeftoverRecords(folder);

    const QByteArray report = readAll(quillmark::crashreport::reportFilePath());
    // Three records give one report, made from the settled one.
    EXPECT_EQ(countOf(report, quillmark::crashreport::reportStart), 1);
    EXPECT_TRUE(report.contains("SIGBUS (bus error)"));
    EXPECT_TRUE(report.contains("process id        : 4242"));
    // A report built from the empty record would have no pid to show.
    EXPECT_FALSE(report.contains("process id        : 0"));
    EXPECT_FALSE(QFile::exists(settled));
    EXPECT_FALSE(QFile::exists(empty));
    // Removing succeeds if the file is still there, so this checks the fresh record and clears it
    // away.
    EXPECT_TRUE(QFile::remove(fresh));
}

} // namespace
