// The settings file's Windows paths: the roaming application-data folder and ReplaceFileW.
#include "../settings/TempFolder.h"
#include "files/ReplaceFile.h"
#include "settings/IniFileStorage.h"
#include "settings/SettingsLocation.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <string>
#include <windows.h>

namespace quillmark::settings {
namespace {

namespace fs = std::filesystem;

class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }

  private:
    HANDLE h_;
};

bool underWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

fs::path knownRoamingFolder() {
    wchar_t* path = nullptr;
    EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path), S_OK);
    fs::path folder = path ? fs::path(path) : fs::path();
    CoTaskMemFree(path);
    return folder;
}

// Asked another way than the program asks, the folder must be the same.
TEST(WindowsSettingsLocation, IsTheRoamingApplicationDataFolder) {
    const fs::path roaming = knownRoamingFolder();
    ASSERT_FALSE(roaming.empty());
    ASSERT_EQ(userDataFolder(), roaming);
    // A name of the test's own, so that a real user's file is never touched.
    const std::string name = testsupport::randomName("quillmark-test") + ".txt";
    const fs::path file = userFilePath(name);
    EXPECT_EQ(file, roaming / name);
    {
        IniFileStorage storage(file, convert::CodePage::load(1252));
        storage.table().set(u"frmMain", u"edtServer_Text", u"(local)");
    }
    EXPECT_TRUE(fs::is_regular_file(roaming / name));
    fs::remove(roaming / name);
}

using WindowsReplaceFile = TempFolder;

// ReplaceFileW, unlike a move, keeps what the old file carried: here its hidden attribute.
TEST_F(WindowsReplaceFile, KeepsTheOldFilesAttributes) {
    if (underWine())
        GTEST_SKIP() << "Wine's ReplaceFileW replaces the contents but drops the old attributes";
    const fs::path file = folder / "quillmark.txt";
    writeBytes(file, "[frmMain]\r\nedtDB_Text=old\r\n");
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_HIDDEN));
    files::replaceFile(file, "[frmMain]\r\nedtDB_Text=new\r\n");
    EXPECT_EQ(readBytes(file), "[frmMain]\r\nedtDB_Text=new\r\n");
    EXPECT_NE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// The file is at every moment the old one or the new one: a reader that opened it before the
// write still reads the old bytes whole, a reader after it the new ones.
TEST_F(WindowsReplaceFile, ReaderOfTheOldFileSeesItWhole) {
    const fs::path file = folder / "quillmark.txt";
    const std::string before(100'000, 'o'), after(200'000, 'n');
    writeBytes(file, before);
    Handle reader(CreateFileW(file.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(reader.get(), INVALID_HANDLE_VALUE);
    files::replaceFile(file, after);
    std::string seen(before.size() + 1, '\0');
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(reader.get(), seen.data(), DWORD(seen.size()), &read, nullptr));
    seen.resize(read);
    EXPECT_EQ(seen, before);
    EXPECT_EQ(readBytes(file), after);
}

// A file another program holds open without sharing cannot be replaced: the write fails with a
// message naming the file, the old file stays as it was and the temporary file is gone.
TEST_F(WindowsReplaceFile, HeldFileIsLeftAsItWasAndTheFailureReported) {
    const fs::path file = folder / "quillmark.txt";
    writeBytes(file, "[frmMain]\r\nedtDB_Text=old\r\n");
    std::string reported;
    {
        Handle holder(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_NE(holder.get(), INVALID_HANDLE_VALUE);
        try {
            files::replaceFile(file, "[frmMain]\r\nedtDB_Text=new\r\n");
            ADD_FAILURE() << "a held file was replaced";
        } catch (const fs::filesystem_error& e) {
            reported = e.what();
        }
    }
    EXPECT_NE(reported.find("quillmark.txt"), std::string::npos) << reported;
    EXPECT_EQ(readBytes(file), "[frmMain]\r\nedtDB_Text=old\r\n");
    // Only our own temporary file is ours to clear; Wine's ReplaceFileW leaves an rf*.tmp of its
    // own.
    int ours = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        ours += entry.path().filename().wstring().starts_with(L"quillmark.txt");
    EXPECT_EQ(ours, 1);
}

} // namespace
} // namespace quillmark::settings
