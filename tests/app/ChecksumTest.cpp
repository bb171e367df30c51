// The program file carries its own checksum; a changed byte is noticed.
#include "crashreport/CrashReporter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ChecksumTest, StampedProgramPassesAndOneChangedByteIsReportedCorrupt) {
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("quillmark-copy"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLMARK_PROGRAM), copy));
    EXPECT_EQ(quillmark::crashreport::checkProgramFile(copy), std::nullopt);

    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype stamp = bytes.indexOf("QMSTAMP1");
    ASSERT_GE(stamp, 0);
    EXPECT_EQ(bytes.mid(stamp + 12, 4), "SET!");
    const qsizetype at = bytes.size() / 2;
    ASSERT_FALSE(at >= stamp && at < stamp + 16);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    file.seek(0);
    file.write(bytes);
    file.close();
    EXPECT_EQ(quillmark::crashreport::checkProgramFile(copy),
              QStringLiteral("The file \"quillmark-copy\" seems to be corrupt!"));
}

TEST(ChecksumTest, UnstampedProgramIsNotChecked) {
    // The test program itself is linked with the reporter but never stamped.
    EXPECT_EQ(quillmark::crashreport::checkProgramFile(QCoreApplication::applicationFilePath()),
              std::nullopt);
}

} // namespace
