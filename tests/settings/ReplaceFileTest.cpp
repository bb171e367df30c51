#include "files/ReplaceFile.h"

#include "TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace quillmark::settings {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32 // on Windows a file held open refuses ReplaceFileW: tests/windows
using ReplaceFileTest = TempFolder;

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The last step, the temporary file taking the file's place, is refused (a folder stands where the
// file goes): the failure names the file, and the folder holds what it held before, without the
// temporary file.
TEST_F(ReplaceFileTest, AReplaceRefusedAtTheLastStepLeavesNoTemporaryFile) {
    const fs::path file = folder / "quillmark.txt";
    fs::create_directory(file);
    writeBytes(file / "inside.txt", "kept");
    writeBytes(folder / "other.txt", "kept too");
    try {
        files::replaceFile(file, "[frmMain]\r\nFormVersion=0\r\n");
        ADD_FAILURE() << "the replace went through";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot replace the settings file"), std::string::npos)
            << e.what();
        EXPECT_EQ(e.path1(), file);
    }
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"quillmark.txt", "other.txt"}));
    EXPECT_EQ(namesIn(file), (std::set<std::string>{"inside.txt"}));
    EXPECT_EQ(readBytes(file / "inside.txt"), "kept");

    // Where the step is allowed again, the next replace puts the file in place, alone.
    fs::remove_all(file);
    files::replaceFile(file, "[frmMain]\r\nFormVersion=0\r\n");
    EXPECT_EQ(readBytes(file), "[frmMain]\r\nFormVersion=0\r\n");
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"quillmark.txt", "other.txt"}));
}

#endif

} // namespace
} // namespace quillmark::settings
