#include "settings/IniFileStorage.h"

#include <csignal>
#include <gtest/gtest.h>
#include <ostream>
#include <random>
#include <string>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "TempFolder.h"
#include "settings/SettingsError.h"

#include <vector>

namespace quillmark::settings {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using IniFileStorageTest = TempFolder;

TEST_F(IniFileStorageTest, NoFileStartsEmptyAndIsWrittenWithItsFoldersAtTheEnd) {
    fs::path file = folder / "a" / "b" / "quillmark.txt";
    {
        IniFileStorage storage(file, convert::CodePage::load(1252));
        EXPECT_TRUE(storage.table().empty());
        storage.table().set(u"frmMain", u"edtServer_Text", u"Zürich");
        EXPECT_FALSE(fs::exists(file)); // nothing touches the disk before the end
    }
    EXPECT_EQ(readBytes(file), "[frmMain]\r\nedtServer_Text=Z\xFCrich\r\n\r\n");
}

std::string utf16(std::u16string_view text, bool bigEndian) {
    std::string bytes;
    for (char16_t unit : text) {
        char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xff);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

struct FileEncodingCase {
    const char* name;
    unsigned ansi;
    std::string before;
    std::u16string oldValue;
    std::string after;
    friend void PrintTo(const FileEncodingCase& c, std::ostream* out) { *out << c.name; }
};

class FileEncodings : public TempFolder, public testing::WithParamInterface<FileEncodingCase> {};

// The value is read in the file's encoding and the file is written back in it, mark and all.
TEST_P(FileEncodings, AreKeptFromReadToWrite) {
    const FileEncodingCase& c = GetParam();
    fs::path file = folder / "quillmark.txt";
    writeBytes(file, c.before);
    {
        IniFileStorage storage(file, convert::CodePage::load(c.ansi));
        const std::u16string* value = storage.table().find(u"frmMain", u"edtDB_Text");
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, c.oldValue);
        storage.table().set(u"frmMain", u"edtDB_Text", u"東京");
    }
    EXPECT_EQ(readBytes(file), c.after);
}

const FileEncodingCase kFileEncodings[] = {
    {"Utf8", 1252, "\xEF\xBB\xBF[frmMain]\r\nedtDB_Text=K\xC3\xB6ln\r\n"s, u"Köln",
     "\xEF\xBB\xBF[frmMain]\r\nedtDB_Text=\xE6\x9D\xB1\xE4\xBA\xAC\r\n\r\n"s},
    {"Utf16LE", 1252, "\xFF\xFE"s + utf16(u"[frmMain]\r\nedtDB_Text=ö", false), u"ö",
     "\xFF\xFE"s + utf16(u"[frmMain]\r\nedtDB_Text=東京\r\n\r\n", false)},
    {"Utf16BE", 1252, "\xFE\xFF"s + utf16(u"[frmMain]\r\nedtDB_Text=ö", true), u"ö",
     "\xFE\xFF"s + utf16(u"[frmMain]\r\nedtDB_Text=東京\r\n\r\n", true)},
    // Without a mark the file is in the ANSI code page, which holds 東京 under 932 only.
    {"Ansi1252", 1252, "[frmMain]\r\nedtDB_Text=K\xF6ln\r\n"s, u"Köln",
     "[frmMain]\r\nedtDB_Text=??\r\n\r\n"s},
    {"Ansi932", 932, "[frmMain]\r\nedtDB_Text=\x91\xE5\x8D\xE3\r\n"s, u"大阪",
     "[frmMain]\r\nedtDB_Text=\x93\x8C\x8B\x9E\r\n\r\n"s},
};

INSTANTIATE_TEST_SUITE_P(IniFileStorage, FileEncodings, testing::ValuesIn(kFileEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniFileStorageTest, ReadOnlyFileIsReadButNeverWritten) {
    fs::path file = folder / "quillmark.txt";
    const std::string before = "; mine\r\n[frmMain]\r\nedtDB_Text=kept\r\n";
    writeBytes(file, before);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    {
        IniFileStorage storage(file, convert::CodePage::load(1252));
        EXPECT_EQ(*storage.table().find(u"frmMain", u"edtDB_Text"), u"kept");
        storage.table().set(u"frmMain", u"edtDB_Text", u"changed");
        storage.flush();
        EXPECT_EQ(readBytes(file), before) << "noted as read-only when it was read";
    }
    EXPECT_EQ(readBytes(file), before);
}

TEST_F(IniFileStorageTest, FolderThatCannotBeMadeLosesTheValuesQuietly) {
    writeBytes(folder / "blocker", "a file where a folder should be");
    fs::path file = folder / "blocker" / "quillmark.txt";
    std::string reported;
    {
        IniFileStorage storage(file, convert::CodePage::load(1252));
        storage.table().set(u"frmMain", u"FormVersion", u"0");
        storage.onWriteError = [&](const std::exception& e) { reported = e.what(); };
    }
    EXPECT_NE(reported, "");
    EXPECT_NO_THROW({
        IniFileStorage unhandled(file, convert::CodePage::load(1252));
        unhandled.table().set(u"frmMain", u"FormVersion", u"0");
    });
    EXPECT_EQ(readBytes(folder / "blocker"), "a file where a folder should be");
}

// The write at the end, where its failure can still be told: once, whether it worked or not.
TEST_F(IniFileStorageTest, CloseWritesOnceAndItsFailureNamesTheFileAndTheReason) {
    const fs::path file = folder / "quillmark.txt";
    {
        IniFileStorage storage(file, convert::CodePage::load(1252));
        storage.table().set(u"frmMain", u"FormVersion", u"0");
        storage.close();
        EXPECT_EQ(readBytes(file), "[frmMain]\r\nFormVersion=0\r\n\r\n");
        storage.table().set(u"frmMain", u"FormVersion", u"1");
        storage.close();
    }
    EXPECT_EQ(readBytes(file), "[frmMain]\r\nFormVersion=0\r\n\r\n") << "written once";

    writeBytes(folder / "blocker", "a file where a folder should be");
    const fs::path blocked = folder / "blocker" / "quillmark.txt";
    std::error_code folderError; // what the system says to making that folder
    fs::create_directories(blocked.parent_path(), folderError);
    const std::string reason = folderError.message();
    bool toldAgain = false;
    {
        IniFileStorage storage(blocked, convert::CodePage::load(1252));
        storage.table().set(u"frmMain", u"FormVersion", u"0");
        storage.onWriteError = [&](const std::exception&) { toldAgain = true; };
        try {
            storage.close();
            ADD_FAILURE() << "no failure";
        } catch (const UnwritableSettingsFile& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot write the settings file \"" + blocked.string() + "\": " + reason +
                          ". This run's values are not kept; the file holds what it held before.");
        }
    }
    EXPECT_FALSE(toldAgain) << "not tried again as the storage goes";
}

#ifndef _WIN32 // POSIX permissions and links; Windows has its own tests of attributes
TEST_F(IniFileStorageTest, NewFileKeepsTheOldPermissionsAndALinkStaysALink) {
    fs::path real = folder / "real.txt", link = folder / "quillmark.txt";
    writeBytes(real, "[frmMain]\r\n");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(real, link);
    {
        IniFileStorage storage(link, convert::CodePage::load(1252));
        storage.table().set(u"frmMain", u"FormVersion", u"0");
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readBytes(real), "[frmMain]\r\nFormVersion=0\r\n\r\n");
    EXPECT_EQ(fs::status(real).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}
#endif

TEST_F(IniFileStorageTest, EmptyPathNeitherReadsNorWrites) {
    IniFileStorage storage({}, convert::CodePage::load(1252));
    storage.table().set(u"frmMain", u"FormVersion", u"0");
    EXPECT_NO_THROW(storage.flush());
}

TEST_F(IniFileStorageTest, UnreadableFileIsAnError) {
    fs::create_directory(folder / "quillmark.txt");
    EXPECT_THROW(IniFileStorage(folder / "quillmark.txt", convert::CodePage::load(1252)),
                 SettingsError);
}

struct HostileCase {
    const char* name;
    std::string (*make)();
    friend void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }
};

std::string garbage() {
    std::mt19937 random(7);
    std::string bytes(1 << 20, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

std::string fiftyMegabytesOfKeys() {
    std::string bytes = "[frmMain]\r\n";
    for (int i = 0; bytes.size() < 50'000'000; ++i)
        bytes += "key" + std::to_string(i) + "=" + std::string(40, 'x') + "\r\n";
    return bytes + "edtDB_Text=last\r\n";
}

std::string fiftyMegabytesOnOneLine() {
    return "[frmMain]\r\nedtDB_Text=" + std::string(50'000'000, 'v');
}

class HostileFiles : public TempFolder, public testing::WithParamInterface<HostileCase> {};

// Read whole, kept and written back whole: neither a crash nor a hang.
TEST_P(HostileFiles, AreReadAndWrittenBack) {
    fs::path file = folder / "quillmark.txt";
    writeBytes(file, GetParam().make());
    {
        IniFileStorage storage(file, convert::CodePage::load(932));
        storage.table().set(u"frmMain", u"FormVersion", u"0");
    }
    IniFileStorage reread(file, convert::CodePage::load(932));
    ASSERT_NE(reread.table().find(u"frmMain", u"FormVersion"), nullptr);
    EXPECT_EQ(*reread.table().find(u"frmMain", u"FormVersion"), u"0");
}

const HostileCase kHostile[] = {
    {"BinaryGarbage", garbage},
    {"FiftyMegabytesOfKeys", fiftyMegabytesOfKeys},
    {"FiftyMegabytesOnOneLine", fiftyMegabytesOnOneLine},
};

INSTANTIATE_TEST_SUITE_P(IniFileStorage, HostileFiles, testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32 // a child process under a file-size limit
// The write dies or fails half-way through, as when the program is killed or the disk fills:
// a child process writes under a file-size limit too small for the new file.
struct InterruptCase {
    const char* name;
    bool killed; // by SIGXFSZ, else the write fails with EFBIG and is reported
    friend void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }
};

class InterruptedWrite : public TempFolder, public testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptedWrite, LeavesTheOldFileWhole) {
    fs::path file = folder / "quillmark.txt";
    const std::string before = "[frmMain]\r\nedtDB_Text=old\r\n";
    writeBytes(file, before);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        if (!GetParam().killed)
            std::signal(SIGXFSZ, SIG_IGN);
        bool reported = false;
        {
            IniFileStorage storage(file, convert::CodePage::load(1252));
            storage.table().set(u"frmMain", u"edtDB_Text", std::u16string(100'000, u'n'));
            storage.onWriteError = [&](const std::exception&) { reported = true; };
        }
        ::_exit(reported ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (GetParam().killed) {
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    } else {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported";
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
            << "the temporary file was left behind";
    }
    EXPECT_EQ(readBytes(file), before);
}

TEST_F(IniFileStorageTest, NextWriteRemovesTemporaryFilesOfDeadProcessesOnly) {
    pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const std::string d = std::to_string(dead), living = std::to_string(::getppid());
    fs::create_directories(folder / "sub");
    const std::vector<std::string> removed = {"quillmark.txt." + d + "-81234567.tmp"};
    const std::vector<std::string> kept = {
        "quillmark.txt." + living + "-81234567.tmp", // its writer may still be at it
        "other.txt." + d + "-1.tmp",                 // another file's
        "quillmark.txt." + d + "-1.tmp.old",
        "quillmark.txt." + d + ".tmp",
        "quillmark.txt.x" + d + "-1.tmp",
        "sub/quillmark.txt." + d + "-1.tmp", // another folder
    };
    for (const auto& name : removed)
        writeBytes(folder / name, "half a file");
    for (const auto& name : kept)
        writeBytes(folder / name, "half a file");
    {
        IniFileStorage storage(folder / "quillmark.txt", convert::CodePage::load(1252));
        storage.table().set(u"frmMain", u"edtDB_Text", u"db");
    }
    for (const auto& name : removed)
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_EQ(readBytes(folder / "quillmark.txt"), "[frmMain]\r\nedtDB_Text=db\r\n\r\n");
}

const InterruptCase kInterrupts[] = {{"ProcessKilled", true}, {"DiskFull", false}};

INSTANTIATE_TEST_SUITE_P(IniFileStorage, InterruptedWrite, testing::ValuesIn(kInterrupts),
                         [](const auto& info) { return std::string(info.param.name); });
#endif

} // namespace
} // namespace quillmark::settings
