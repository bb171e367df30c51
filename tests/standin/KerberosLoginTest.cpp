// Integrated logins through FreeTDS's Kerberos, against a KDC of the test's own on 127.0.0.1.
#include "OdbcClient.h"
#include "TestCertificate.h"
#include "TestKdc.h"
#include "standin/TestServer.h"

#include <gtest/gtest.h>
#include <optional>

namespace {

using standin::TestServer;
using testsupport::TestKdc;

// Gives each test its own KDC and the helpers to start a server that KDC knows. A test calls kinit
// before it connects, so that the client has a ticket to present.
class KerberosLogin : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping here also skips the test body, so the tests can use kdc without checking it.
        if (auto missing = TestKdc::missingTools())
            GTEST_SKIP() << *missing;
        kdc.emplace();
    }

    // A stand-in that grants the realm's user, with its service principal in the keytab.
    std::unique_ptr<TestServer> serverGranting(std::vector<std::string> windowsLogins) {
        auto config = TestServer::defaultConfig();
        config.windowsLogins = std::move(windowsLogins);
        auto server = std::make_unique<TestServer>(config);
        // The principal contains the server's port, so the server must exist before its service
        // can be registered.
        kdc->addService(servicePrincipal(*server));
        return server;
    }
    // This is the form in which a SQL Server client names the service it wants a ticket for, with
    // host and port.
    static std::string servicePrincipal(const TestServer& s) {
        return "MSSQLSvc/127.0.0.1:" + std::to_string(s.port());
    }
    // The string holds no user and no password; Trusted_Connection selects the integrated login.
    static std::string trusted(const TestServer& s) {
        return standin::freeTdsServer(s.port()) +
               "Trusted_Connection=Yes;DATABASE=" + standin::freeTdsValue(TestServer::kDatabase) +
               ";";
    }

    // Optional because the KDC is started only after the check for its tools.
    std::optional<TestKdc> kdc;
};

TEST_F(KerberosLogin, TicketSignsInAsTheWindowsLoginWithoutLoginOrPassword) {
    auto db =
        serverGranting({"quill.test\\ALICE"}); // Windows logins compare without regard to case
    kdc->kinit();
    testsupport::odbc::Connection c(trusted(*db));
    // DB_NAME() returns UTF-16LE text, so the 7 letters of quilldb make 14 bytes.
    EXPECT_EQ(c.query("SELECT DB_NAME()").at(0).at(0),
              std::optional<std::string>({"q\0u\0i\0l\0l\0d\0b\0", 14}));

    auto logins = db->server().logins();
    ASSERT_EQ(logins.size(), 1u);
    // The server's record must show the identity taken from the ticket, with the user left empty
    // and no password sent.
    EXPECT_TRUE(logins[0].integratedSecurity);
    EXPECT_EQ(logins[0].principal, kdc->principal());
    EXPECT_EQ(logins[0].user, "");
    EXPECT_FALSE(logins[0].passwordSent);
}

// FreeTDS may bind the Kerberos token to the TLS channel; the stand-in takes it either way.
TEST_F(KerberosLogin, TicketSignsInInsideAnEncryptedSession) {
    if (auto missing = testsupport::TestCertificate::missingTools())
        GTEST_SKIP() << *missing;
    testsupport::TestCertificate certificate;
    // The server is set up by hand because serverGranting takes no encryption settings. The order
    // stays the same: start the server, register its principal, then get the ticket.
    auto config = TestServer::defaultConfig();
    config.windowsLogins = {kdc->windowsLogin()};
    config.encryption = standin::Encryption::Required;
    config.certificateFile = certificate.certificateFile();
    config.keyFile = certificate.keyFile();
    TestServer db(config);
    kdc->addService(servicePrincipal(db));
    kdc->kinit();
    testsupport::odbc::Connection c(trusted(db));
    EXPECT_EQ(c.query("SELECT 1").size(), 1u);
    auto logins = db.server().logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].principal, kdc->principal());
    EXPECT_TRUE(logins[0].encrypted);
}

// granted tells whether the user of the ticket has a login on the server, staleKeytab whether the
// service key changes after the keytab was written. native and text are the error expected for the
// pair.
struct Refusal {
    const char* name;
    bool granted;
    bool staleKeytab;
    SQLINTEGER native;
    std::string text;
};
void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

// Joins the KDC fixture with a parameter, so the refusals share its setup and helpers.
class KerberosLoginRefused : public KerberosLogin, public ::testing::WithParamInterface<Refusal> {};

TEST_P(KerberosLoginRefused, WithSqlServersErrorAndText) {
    // Without a grant the server still has a Windows login, but for bob, while the ticket is
    // alice's.
    auto db = serverGranting(GetParam().granted ? std::vector<std::string>{kdc->windowsLogin()}
                                                : std::vector<std::string>{"QUILL.TEST\\bob"});
    // The key changes after the service was registered and before kinit, so the ticket is made
    // with a key that the server's keytab lacks.
    if (GetParam().staleKeytab)
        kdc->changeServiceKey(servicePrincipal(*db));
    kdc->kinit();
    auto diagnostics = testsupport::odbc::connectionRefusal(trusted(*db));
    ASSERT_TRUE(diagnostics) << "connected";
    bool found = false;
    // The error may be any one of the records. The end of the text is compared because the driver
    // puts its own prefixes in front.
    for (const auto& d : *diagnostics)
        found |=
            d.native == GetParam().native && d.text.ends_with("[SQL Server]" + GetParam().text);
    EXPECT_TRUE(found) << GetParam().text;
    auto logins = db->server().logins();
    // A refused login is recorded too. If the ticket could be read, the record names its principal
    // even without a grant; if not, the principal is empty and sspiFailure holds the reason.
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].principal, GetParam().staleKeytab ? "" : kdc->principal());
    EXPECT_EQ(logins[0].sspiFailure.empty(), !GetParam().staleKeytab) << logins[0].sspiFailure;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KerberosLoginRefused,
    ::testing::Values(
        Refusal{"PrincipalWithoutALogin", false, false, 18456,
                "Login failed for user 'QUILL.TEST\\alice'."},
        Refusal{"TicketTheServerCannotDecrypt", true, true, 18452,
                "Login failed. The login is from an untrusted domain and cannot be used with "
                "Integrated authentication."}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
