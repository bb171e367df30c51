// With no SQL Server driver installed the run says so.
#include "RunSupport.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

using namespace runtest;

namespace {

// unixODBC reads its list of drivers from $ODBCSYSINI/odbcinst.ini; an empty folder lists none.
// Set before the first ODBC call of the process, and removed when the process ends, also after
// a run that only lists the tests.
struct NoDrivers {
    NoDrivers() {
        std::filesystem::create_directories(dir);
        setenv("ODBCSYSINI", dir.c_str(), 1);
        setenv("ODBCINSTINI", "odbcinst.ini", 1);
        setenv("HOME", dir.c_str(), 1);
    }
    ~NoDrivers() {
        std::error_code ignored; // a folder left behind must not fail the process's exit
        std::filesystem::remove_all(dir, ignored);
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("quillmark-no-drivers-" + std::to_string(::getpid()));
};
const NoDrivers noDrivers;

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
}
