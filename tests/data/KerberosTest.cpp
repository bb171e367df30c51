// Windows authentication outside Windows: FreeTDS's Kerberos against a KDC of the test's own on
// 127.0.0.1, and the stand-in verifying the ticket against its keytab. Code page 1252.
#include "RunOverStandIn.h"
#include "TestKdc.h"

#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <thread>

using namespace testsupport;
using testing::HasSubstr;
using testing::StartsWith;
using testsupport::TestKdc;

namespace {

class Kerberos : public testing::Test {
  protected:
    void SetUp() override {
        if (auto missing = TestKdc::missingTools())
            GTEST_SKIP() << *missing;
        kdc.emplace();
    }

    // A stand-in granting the realm's user, its service name registered unless told otherwise.
    void startServer(bool grant = true, bool registerService = true) {
        auto config = standInConfig();
        if (grant)
            config.windowsLogins = {kdc->windowsLogin()};
        server.emplace(config);
        if (registerService)
            kdc->addService(service());
        sql.emplace(server->port());
        sql->exec(
            "CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
        sql->execWith("INSERT INTO t (id, src) VALUES (?, ?)",
                      {1, std::u16string(u"\u00E9\u20AC\u0100AB")});
        sql->execWith("INSERT INTO t (id, src) VALUES (?, ?)",
                      {2, std::u16string(u"\u221E\U0001F600")});
    }
    std::string service() const { return "MSSQLSvc/127.0.0.1:" + std::to_string(server->port()); }

    // What a run with Windows authentication threw, "" when it ran through.
    std::string runWithWindowsAuthentication(const std::string& serverName) {
        Login l{serverName};
        l.authentication = quillmark::data::Authentication::Windows;
        return runner.failure(l);
    }

    std::optional<TestKdc> kdc;
    std::optional<StandIn> server;
    std::optional<Sql> sql;
    Runner runner;
};

class KerberosReadPath : public Kerberos, public testing::WithParamInterface<bool> {};

TEST_P(KerberosReadPath, ARunConvertsTheTableSignedInAsTheWindowsLogin) {
    startServer();
    server->server().setRefuseCursors(GetParam());
    kdc->kinit();
    EXPECT_EQ(runWithWindowsAuthentication(server->serverName()), "");
    EXPECT_EQ(runner.progress.written, 2);
    EXPECT_EQ(sql->value("SELECT dst FROM t WHERE id = 1"), (Bytes{0xE9, 0x80, 0x41, 0x41, 0x42}));
    EXPECT_EQ(sql->value("SELECT dst FROM t WHERE id = 2"), (Bytes{0x38, 0x3F, 0x3F}));

    // The run's sessions (one, or two without cursors) came as the principal, with no login or
    // password.
    int integrated = 0;
    for (const auto& login : server->server().logins()) {
        if (login.user == kLogin)
            continue; // the test's own session
        ++integrated;
        EXPECT_TRUE(login.integratedSecurity);
        EXPECT_EQ(login.principal, kdc->principal());
        EXPECT_EQ(login.user, "");
        EXPECT_FALSE(login.passwordSent);
    }
    EXPECT_EQ(integrated, GetParam() ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(ReadPaths, KerberosReadPath, testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? "WithoutCursors" : "ServerCursor";
                         });

// Nothing listens there: Kerberos played no part, so the message tells of the unreached server
// and the driver's words, and nothing of tickets.
TEST_F(Kerberos, AServerThatCannotBeReachedIsNotBlamedOnKerberos) {
    startServer();
    const std::string message = runWithWindowsAuthentication("127.0.0.1,1");
    EXPECT_THAT(message, HasSubstr("was not found or was not accessible"));
    EXPECT_THAT(message, testing::EndsWith("Unable to connect: Adaptive Server is unavailable or "
                                           "does not exist\r\n"
                                           "Unable to connect to data source"));
    EXPECT_THAT(message, testing::Not(HasSubstr("Kerberos")));
    EXPECT_THAT(message, testing::Not(HasSubstr("kinit")));
}

// A program without a Start button says how to try again in its own words.
TEST_F(Kerberos, TheAdviceEndsInTheWordsOfTheProgramThatConnects) {
    startServer();
    runner.connection.setRetryAdvice("run quillmark-run again");
    const std::string message = runWithWindowsAuthentication(server->serverName());
    EXPECT_THAT(message, HasSubstr("(for example: kinit yourname@YOUR.REALM), then run "
                                   "quillmark-run again.\r\n"));
    EXPECT_THAT(message, testing::Not(HasSubstr("Start")));
}

struct FailedSignIn {
    const char* name;
    void (*arrange)(TestKdc& kdc, const std::string& service);
    bool grant;
    bool registerService;
    const char* words;  // what the message says first
    const char* driver; // the driver's or the server's own text, after it
    friend void PrintTo(const FailedSignIn& f, std::ostream* os) { *os << f.name; }
};

class KerberosFails : public Kerberos, public testing::WithParamInterface<FailedSignIn> {};

TEST_P(KerberosFails, SaysWhatToDoBeforeTheDriversText) {
    startServer(GetParam().grant, GetParam().registerService);
    GetParam().arrange(*kdc, service());
    const std::string message = runWithWindowsAuthentication(server->serverName());

    EXPECT_THAT(message, StartsWith(GetParam().words));
    const auto end = message.find("\r\n");
    ASSERT_NE(end, std::string::npos) << message;
    EXPECT_THAT(message.substr(end + 2), HasSubstr(GetParam().driver));
    EXPECT_FALSE(runner.connection.connected());
    EXPECT_EQ(sql->value("SELECT dst FROM t WHERE id = 1"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KerberosFails,
    testing::Values(
        FailedSignIn{"NoTicket", [](TestKdc&, const std::string&) {}, true, true,
                     "Windows authentication signs you in with a Kerberos ticket, and you have "
                     "none. Get one with kinit",
                     "Unable to connect to data source"},
        FailedSignIn{"ExpiredTicket",
                     [](TestKdc& kdc, const std::string&) {
                         kdc.kinit(std::chrono::seconds(1));
                         std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                     },
                     true, true,
                     "Your Kerberos ticket for alice@QUILL.TEST has expired. Renew it with kinit "
                     "alice@QUILL.TEST, then press Start again.",
                     "Unable to connect to data source"},
        FailedSignIn{"ServerKeyDoesNotMatch",
                     [](TestKdc& kdc, const std::string& service) {
                         kdc.changeServiceKey(service);
                         kdc.kinit();
                     },
                     true, true,
                     "The server could not verify your Kerberos ticket for MSSQLSvc/127.0.0.1:",
                     "Login failed. The login is from an untrusted domain"},
        FailedSignIn{"ServiceNotRegistered", [](TestKdc& kdc, const std::string&) { kdc.kinit(); },
                     true, false,
                     "Kerberos gives no ticket for the server's service name MSSQLSvc/127.0.0.1:",
                     "Unable to connect to data source"},
        FailedSignIn{
            "NoLoginForThePrincipal", [](TestKdc& kdc, const std::string&) { kdc.kinit(); }, false,
            true,
            "Kerberos signed you in as alice@QUILL.TEST, but the server grants no login to "
            "QUILL.TEST\\alice.",
            "Login failed for user 'QUILL.TEST\\alice'."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
