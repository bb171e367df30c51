// Windows authentication through the window: FreeTDS's Kerberos against a KDC of the test's own
// on 127.0.0.1, and the stand-in verifying the ticket against its keytab. Code page 1252.
#include "RunSupport.h"
#include "standin/TestKdc.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

using namespace runtest;
using standin::TestKdc;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

class RunKerberos : public testing::Test {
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
        sql.emplace(server->server.port());
        sql->exec(
            "CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
        sql->execWith("INSERT INTO t (id, src) VALUES (?, ?)",
                      {1, std::u16string(u"\u00E9\u20AC\u0100AB")});
        sql->execWith("INSERT INTO t (id, src) VALUES (?, ?)",
                      {2, std::u16string(u"\u221E\U0001F600")});
    }
    std::string service() const {
        return "MSSQLSvc/127.0.0.1:" + std::to_string(server->server.port());
    }

    void runWithWindowsAuthentication() {
        window.fill(*server, "t", "id", "src", "dst");
        window.form.rbAuthWin->setChecked(true);
        window.start();
    }

    std::optional<TestKdc> kdc;
    std::optional<StandIn> server;
    std::optional<Sql> sql;
    RunWindow window;
};

class RunKerberosReadPath : public RunKerberos, public testing::WithParamInterface<bool> {};

TEST_P(RunKerberosReadPath, ConvertsTheTableSignedInAsTheWindowsLogin) {
    startServer();
    server->server.setRefuseCursors(GetParam());
    kdc->kinit();
    runWithWindowsAuthentication();

    EXPECT_TRUE(window.boxes.empty())
        << (window.boxes.empty() ? "" : window.boxes[0].text.toStdString());
    EXPECT_EQ(window.status(), "Processed 2 items...");
    EXPECT_EQ(sql->value("SELECT dst FROM t WHERE id = 1"), (Bytes{0xE9, 0x80, 0x41, 0x41, 0x42}));
    EXPECT_EQ(sql->value("SELECT dst FROM t WHERE id = 2"), (Bytes{0x38, 0x3F, 0x3F}));

    // The run's sessions (one, or two without cursors) came as the principal, with no login or
    // password.
    int integrated = 0;
    for (const auto& login : server->server.logins()) {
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

INSTANTIATE_TEST_SUITE_P(ReadPaths, RunKerberosReadPath, testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? "WithoutCursors" : "ServerCursor";
                         });

// Nothing listens there: Kerberos played no part, so the box tells of the unreached server and
// the driver's words, and nothing of tickets.
TEST_F(RunKerberos, AServerThatCannotBeReachedIsNotBlamedOnKerberos) {
    startServer();
    window.fill(*server, "t", "id", "src", "dst");
    window.form.edtServer->setText("127.0.0.1,1");
    window.form.rbAuthWin->setChecked(true);
    window.start();
    ASSERT_EQ(window.boxes.size(), 1u);
    const std::string text = window.boxes[0].text.toStdString();
    EXPECT_THAT(text, StartsWith("Error connecting to server: "));
    EXPECT_THAT(text, HasSubstr("was not found or was not accessible"));
    EXPECT_THAT(text, testing::EndsWith("Unable to connect: Adaptive Server is unavailable or "
                                        "does not exist\r\n"
                                        "Unable to connect to data source"));
    EXPECT_THAT(text, testing::Not(HasSubstr("Kerberos")));
    EXPECT_THAT(text, testing::Not(HasSubstr("kinit")));
}

struct FailedSignIn {
    const char* name;
    void (*arrange)(TestKdc& kdc, const std::string& service);
    bool grant;
    bool registerService;
    const char* words;  // what the box says first
    const char* driver; // the driver's or the server's own text, after it
};
void PrintTo(const FailedSignIn& f, std::ostream* os) {
    *os << f.name;
}

class RunKerberosFails : public RunKerberos, public testing::WithParamInterface<FailedSignIn> {};

TEST_P(RunKerberosFails, SaysWhatToDoBeforeTheDriversText) {
    startServer(GetParam().grant, GetParam().registerService);
    GetParam().arrange(*kdc, service());
    runWithWindowsAuthentication();

    ASSERT_EQ(window.boxes.size(), 1u);
    const std::string text = window.boxes[0].text.toStdString();
    EXPECT_THAT(text, StartsWith(std::string("Error connecting to server: ") + GetParam().words));
    const auto end = text.find("\r\n");
    ASSERT_NE(end, std::string::npos) << text;
    EXPECT_THAT(text.substr(end + 2), HasSubstr(GetParam().driver));
    EXPECT_EQ(sql->value("SELECT dst FROM t WHERE id = 1"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunKerberosFails,
    testing::Values(
        FailedSignIn{"NoTicket", [](TestKdc&, const std::string&) {}, true, true,
                     "Windows authentication signs you in with a Kerberos ticket, and you have "
                     "none. Get one with "
                     "kinit",
                     "Unable to connect to data source"},
        FailedSignIn{"ExpiredTicket",
                     [](TestKdc& kdc, const std::string&) {
                         kdc.kinit(std::chrono::seconds(1));
                         std::this_thread::sleep_for(std::chrono::milliseconds(2500));
                     },
                     true, true,
                     "Your Kerberos ticket for alice@QUILL.TEST has expired. Renew it with kinit "
                     "alice@QUILL.TEST, then "
                     "press Start again.",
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
