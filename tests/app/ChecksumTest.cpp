// The program file carries its own checksum; a changed byte is noticed.
#include "ProgramStamp.h"
#include "crashreport/CrashReporter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdint>
#include <gtest/gtest.h>
#include <string_view>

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

// A changed byte is noticed wherever it is: at either end of the file, on either side of the
// stamp, in the marker and in the checksum itself. (A changed state byte makes the file one that
// was never stamped, which a development build is.)
TEST_F(ChecksumTest, AChangedByteIsNoticedWhereverItIs) {
    const QByteArray stamped = readAll(copy);
    const qsizetype stamp = stampOf(stamped);
    const struct {
        const char* where;
        qsizetype at;
    } places[] = {
        {"the first byte", 0},
        {"the last byte", stamped.size() - 1},
        {"the byte before the stamp", stamp - 1},
        {"the byte after the stamp", stamp + qsizetype(stampSize)},
        {"the marker's first byte", stamp},
        {"the checksum's first byte", stamp + qsizetype(stampChecksumAt)},
        {"the checksum's last byte", stamp + qsizetype(stampStateAt) - 1},
    };
    for (const auto& place : places) {
        QByteArray bytes = stamped;
        bytes[place.at] = static_cast<char>(bytes[place.at] ^ 0x01);
        writeAll(copy, bytes);
        EXPECT_EQ(checkProgramFile(copy),
                  QStringLiteral("The file \"quillmark-copy\" seems to be corrupt!"))
            << place.where << " (offset " << place.at << " of " << stamped.size() << ")";
    }
    writeAll(copy, stamped);
    EXPECT_EQ(checkProgramFile(copy), std::nullopt);
}

// A program file that cannot be read is not taken for a sound one.
TEST_F(ChecksumTest, AFileThatCannotBeReadIsReportedCorrupt) {
    EXPECT_EQ(checkProgramFile(folder.filePath(QStringLiteral("gone"))),
              QStringLiteral("The file \"gone\" seems to be corrupt!"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("a-folder")));
    EXPECT_EQ(checkProgramFile(folder.filePath(QStringLiteral("a-folder"))),
              QStringLiteral("The file \"a-folder\" seems to be corrupt!"));
}

// The checksum is the CRC-32 of zip and PNG: the stamper and the checker share it, so only known
// answers show that it is that one.
TEST(ProgramChecksum, IsTheCrc32OfZipAndPng) {
    const auto crc = [](std::string_view text, std::uint32_t from = 0) {
        return crc32(reinterpret_cast<const unsigned char*>(text.data()), text.size(), from);
    };
    EXPECT_EQ(crc("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc(""), 0u);
    EXPECT_EQ(crc("a"), 0xE8B7BE43u);
    EXPECT_EQ(crc("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    EXPECT_EQ(crc("56789", crc("1234")), 0xCBF43926u) << "continued over two pieces";

    // A file's checksum takes its stamp's checksum and state as unstamped (0xff bytes).
    const auto marker = stampMarker();
    QByteArray file("head");
    file.append(view(marker.data(), marker.size()));
    file.append("\x12\x34\x56\x78SET!tail");
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData());
    EXPECT_EQ(fileChecksum(bytes, std::size_t(file.size()), 4), 0x94A190BCu);
}

} // namespace
