// The program file carries its own checksum; a changed byte is noticed.
#include "ProgramStamp.h"
#include "crashreport/CrashReporter.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace quillmark::crashreport;

QByteArray readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArrayView view(const unsigned char* bytes, std::size_t size) {
    return {reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size)};
}

// Where the one stamp of a program file starts.
qsizetype stampOf(const QByteArray& bytes) {
    const auto marker = stampMarker();
    const qsizetype at = bytes.indexOf(view(marker.data(), marker.size()));
    EXPECT_GE(at, 0);
    EXPECT_LT(bytes.indexOf(view(marker.data(), marker.size()), at + 1), 0) << "a second marker";
    return at;
}

class ChecksumTest : public ::testing::Test {
  protected:
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("quillmark-copy"));
    void SetUp() override { ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLMARK_PROGRAM), copy)); }
};

TEST_F(ChecksumTest, StampedProgramPassesAndOneChangedByteIsReportedCorrupt) {
    EXPECT_EQ(checkProgramFile(copy), std::nullopt);

    QByteArray bytes = readAll(copy);
    const qsizetype stamp = stampOf(bytes);
    EXPECT_EQ(bytes.mid(stamp + stampStateAt, sizeof stampedState),
              view(stampedState, sizeof stampedState));
    const qsizetype at = bytes.size() / 2;
    ASSERT_FALSE(at >= stamp && at < stamp + qsizetype(stampSize));
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    writeAll(copy, bytes);
    EXPECT_EQ(checkProgramFile(copy),
              QStringLiteral("The file \"quillmark-copy\" seems to be corrupt!"));
}

// The program as linked holds the unstamped stamp and is not checked; the stamper makes it the
// stamped program again, byte for byte.
TEST_F(ChecksumTest, UnstampedProgramIsNotCheckedAndStampingRestoresIt) {
    const QByteArray stamped = readAll(copy);
    const qsizetype stamp = stampOf(stamped);
    QByteArray unstamped = stamped;
    const StampBytes linked = unstampedStamp();
    unstamped.replace(stamp, qsizetype(stampSize), view(linked.bytes, stampSize));
    writeAll(copy, unstamped);
    EXPECT_EQ(checkProgramFile(copy), std::nullopt);

    EXPECT_EQ(QProcess::execute(QStringLiteral(QUILLMARK_STAMP), {copy}), 0);
    EXPECT_EQ(readAll(copy), stamped);
    EXPECT_EQ(checkProgramFile(copy), std::nullopt);
}

TEST_F(ChecksumTest, UnstampedProgramIsNotChecked) {
    // The test program itself is linked with the reporter but never stamped.
    EXPECT_EQ(checkProgramFile(QCoreApplication::applicationFilePath()), std::nullopt);
}

} // namespace
