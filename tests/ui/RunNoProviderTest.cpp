// With no SQL Server driver installed the run says so.
#include "RunSupport.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace runtest;

namespace {

// unixODBC reads its list of drivers from $ODBCSYSINI/odbcinst.ini; an empty folder lists none.
// Set before the first ODBC call of the process.
const std::filesystem::path noDrivers = [] {
    auto dir = std::filesystem::temp_directory_path() /
               ("quillmark-no-drivers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("HOME", dir.c_str(), 1);
    return dir;
}();

} // namespace

TEST(RunNoProvider, SaysTheProviderIsMissing) {
    RunWindow window;
    window.form.edtServer->setText("127.0.0.1,1");
    window.form.edtTable->setText("t");
    window.start();
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text,
              "Error connecting to server: Required provider is not installed");
    EXPECT_EQ(window.status(), "");
    std::filesystem::remove_all(noDrivers);
}
