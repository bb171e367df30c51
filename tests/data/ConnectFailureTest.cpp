#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/Connection.h"
#include "data/DataError.h"

using namespace quillmark::data;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Nothing listens on port 1 of the loopback: the driver's own words come back, without the
// "[vendor][driver]" prefixes, and the typed values never break the connection string apart.
TEST(ConnectFailure, UnreachableServerGivesTheDriversMessage) {
    Connection c;
    c.setServer(u"127.0.0.1,1");
    c.setAuthentication(Authentication::Server);
    c.setUsername(u"u}};DRIVER={nothing");
    c.setPassword(u"p}w;DSN=x");
    try {
        c.connect();
        FAIL() << "connected";
    } catch (const DataError& e) {
        const std::string message = e.what();
        EXPECT_THAT(message, Not(StartsWith("[")));
        EXPECT_THAT(message, Not(HasSubstr("Data source name")));
        EXPECT_THAT(message, Not(HasSubstr("p}w")));
        EXPECT_FALSE(message.empty());
        std::cerr << "message: " << message << "\n";
    }
    EXPECT_FALSE(c.connected());
}
