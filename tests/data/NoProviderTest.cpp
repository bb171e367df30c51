// With no SQL Server driver installed a connect says so.
#include "../support/ScratchFolder.h"
#include "data/Connection.h"
#include "data/DataError.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

using namespace quillmark::data;

namespace {

// unixODBC reads its list of drivers from $ODBCSYSINI/odbcinst.ini; an empty folder lists none.
// Set before the first ODBC call of the process, and removed when the process ends, also after
// a run that only lists the tests.
struct NoDrivers {
    NoDrivers() {
        setenv("ODBCSYSINI", dir.c_str(), 1);
        setenv("ODBCINSTINI", "odbcinst.ini", 1);
        setenv("HOME", dir.c_str(), 1);
    }
    ~NoDrivers() {
        // A folder left behind must not fail the process's exit, but is told of.
        if (const std::error_code error = testsupport::removeScratchFolder(dir))
            std::fprintf(stderr, "left behind: %s: %s\n", dir.c_str(), error.message().c_str());
    }
    const std::filesystem::path dir = testsupport::makeScratchFolder("quillmark-no-drivers");
};
const NoDrivers noDrivers;

} // namespace

TEST(NoProvider, SaysTheProviderIsMissing) {
    Connection connection;
    connection.setServer(u"127.0.0.1,1");
    connection.setAuthentication(Authentication::Server);
    try {
        connection.connect();
        FAIL() << "connected";
    } catch (const DataError& e) {
        EXPECT_STREQ(e.what(), "Required provider is not installed");
    }
    EXPECT_FALSE(connection.connected());
}
