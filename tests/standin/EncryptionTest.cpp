// Encryption offered in PRELOGIN, watched by a passive tap between FreeTDS and the stand-in.
#include "OdbcClient.h"
#include "Tap.h"
#include "TestCertificate.h"
#include "Utf16Le.h"
#include "standin/TestServer.h"

#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using standin::Encryption;
using standin::TestServer;
using testsupport::Tap;

// ASCII text as the UTF-16LE bytes it travels as.
std::string utf16le(std::string_view ascii) {
    // Each char becomes one UTF-16 unit, which is right for ASCII only: "q" turns into the bytes
    // 71 00.
    return testsupport::utf16le(std::u16string(ascii.begin(), ascii.end()));
}

// One pairing of server setting and client setting with its outcome. sessionInPlainText tells
// whether the query text can be read on the wire; it is not looked at when connects is false.
struct Case {
    const char* name;
    Encryption server;
    const char* clientEncryption; // FreeTDS's "Encryption" keyword; empty for its default
    bool connects;
    bool sessionInPlainText;
};
// GoogleTest finds this overload by argument lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class EncryptionOffered : public ::testing::TestWithParam<Case> {};

// The client connects to the tap's port, and the bytes the tap saw are then searched for the
// password and for a marker sent in a query.
TEST_P(EncryptionOffered, KeepsThePasswordOffTheWire) {
    if (auto missing = testsupport::TestCertificate::missingTools())
        GTEST_SKIP() << *missing;
    // Declared before the server, so it is destroyed after it and outlives the server configured
    // with its files.
    testsupport::TestCertificate certificate;
    auto config = TestServer::defaultConfig();
    config.encryption = GetParam().server;
    config.certificateFile = certificate.certificateFile();
    config.keyFile = certificate.keyFile();
    TestServer db(config);
    Tap tap(db.port());

    const std::string marker = "marker-of-the-session";
    std::string cs = standin::freeTdsConnectionString(tap.port(), TestServer::kLogin,
                                                      TestServer::kPassword, TestServer::kDatabase);
    // The keyword is left out altogether when empty, so that FreeTDS's own default is what gets
    // tested.
    if (*GetParam().clientEncryption)
        cs += std::string("Encryption=") + GetParam().clientEncryption + ";";
    // A refused pairing ends here: there is no session whose bytes or login record could be
    // checked.
    if (!GetParam().connects) {
        EXPECT_THROW(testsupport::odbc::Connection c(cs), testsupport::odbc::Error);
        return;
    }
    {
        // The inner block ends the connection before the recorded bytes are read.
        testsupport::odbc::Connection c(cs);
        EXPECT_EQ(c.query("SELECT '" + marker + "'").size(), 1u);
    }
    const std::string wire = tap.seen();
    const bool offered = GetParam().server != Encryption::NotSupported;
    // LOGIN7 carries the password in a transformed form, so both forms are searched for. The plain
    // one must be absent in all cases, while the transformed one must appear exactly when the
    // server offers no encryption. That positive case also shows that the tap really sees the
    // login.
    EXPECT_EQ(wire.find(utf16le(TestServer::kPassword)), std::string::npos);
    EXPECT_EQ(wire.find(testsupport::obfuscatedInLogin(TestServer::kPassword)) != std::string::npos,
              !offered);
    // The query text travels as UTF-16LE. With LoginOnly and a default client it is readable
    // although the password is not, because encryption ends after the login.
    EXPECT_EQ(wire.find(utf16le(marker)) != std::string::npos, GetParam().sessionInPlainText);
    auto logins = db.server().logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].encrypted, offered);
    EXPECT_EQ(logins[0].user, TestServer::kLogin);
}

// The client's "require" changes the outcome in two ways: against LoginOnly it extends encryption
// to the whole session, and against NotSupported it makes the connection fail.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncryptionOffered,
    ::testing::Values(
        Case{"NoneOffered", Encryption::NotSupported, "", true, true},
        Case{"LoginOnlyOffered", Encryption::LoginOnly, "", true, true},
        Case{"LoginOnlyOfferedClientRequires", Encryption::LoginOnly, "require", true, false},
        Case{"WholeSession", Encryption::On, "", true, false},
        Case{"Required", Encryption::Required, "", true, false},
        // FreeTDS's "off" still encrypts when the server requires it.
        Case{"RequiredClientOff", Encryption::Required, "off", true, false},
        Case{"NoneOfferedClientRequires", Encryption::NotSupported, "require", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A client that cannot encrypt, by hand: PRELOGIN saying ENCRYPT_NOT_SUP, then a plain LOGIN7.
TEST(EncryptionRequired, TurnsAwayAClientThatSendsItsLoginInPlainText) {
    if (auto missing = testsupport::TestCertificate::missingTools())
        GTEST_SKIP() << *missing;
    testsupport::TestCertificate certificate;
    auto config = TestServer::defaultConfig();
    config.encryption = Encryption::Required;
    config.certificateFile = certificate.certificateFile();
    config.keyFile = certificate.keyFile();
    TestServer db(config);

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(db.port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // With a receive limit of five seconds, a server that neither answers nor closes makes recv
    // return -1 and the test fail instead of hanging.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Header, then the options VERSION and ENCRYPTION and their data.
    const unsigned char prelogin[] = {0x12, 0x01, 0x00, 0x1A, 0,    0,    1,    0,    0x00,
                                      0x00, 0x0B, 0x00, 0x06, 0x01, 0x00, 0x11, 0x00, 0x01,
                                      0xFF, 9,    0,    0,    0,    0,    0,    0x02};
    // The header's length 0x001A is 26: 8 header bytes and 18 of payload. The option table takes 5
    // + 5 + 1 = 11 bytes, so VERSION's data starts at 0x0B and, being 6 bytes long, puts
    // ENCRYPTION's single byte at 0x11.
    ASSERT_EQ(::send(fd, prelogin, sizeof prelogin, MSG_NOSIGNAL),
              static_cast<ssize_t>(sizeof prelogin));
    unsigned char reply[512];
    const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
    // The header and two option entries of five bytes must have arrived before the code below
    // reads from the table.
    ASSERT_GT(got, 8 + 10);
    // The ENCRYPTION option's data, found through the option table after the header.
    const unsigned char* body = reply + 8;
    // An entry is a token, a two-byte offset and a two-byte length, high byte first. This reads
    // the second entry, so it relies on ENCRYPTION following VERSION in the reply. The offset
    // counts from the start of the body, not of the packet.
    const int offset = (body[5 + 1] << 8) | body[5 + 2];
    EXPECT_EQ(body[offset], 0x03); // ENCRYPT_REQ

    // The login is a bare record of 94 bytes whose first field is its own length. The packet
    // length 0x66 is 102, which is 94 plus the 8 header bytes.
    std::string login(94, '\0');
    login[0] = 94;
    const std::string packet = std::string("\x10\x01\x00\x66\x00\x00\x01\x00", 8) + login;
    ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
    // A result of 0 means the peer closed in an orderly way; an answer would give a positive
    // number, and a timeout -1.
    EXPECT_EQ(::recv(fd, reply, sizeof reply, 0), 0); // closed, without an answer
    ::close(fd);
    EXPECT_TRUE(db.server().logins().empty());
}

} // namespace

namespace {

using namespace std::chrono_literals;

// An encrypted session whose client cancels: the ATTENTION arrives inside TLS, while the server
// waits and while it is blocked sending large rows the client does not read.
class EncryptedCancel : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the bodies can dereference db
        // without a check.
        if (auto missing = testsupport::TestCertificate::missingTools())
            GTEST_SKIP() << *missing;
        certificate.emplace();
        auto config = TestServer::defaultConfig();
        config.encryption = Encryption::On;
        config.certificateFile = certificate->certificateFile();
        config.keyFile = certificate->keyFile();
        // A small send buffer fills quickly when the client stops reading, which is what blocks
        // the server in the middle of its rows.
        config.sendBufferBytes = 16 * 1024;
        db.emplace(config);
    }
    // Both are optional so that they are built after the check for tools. The order matters too:
    // db is destroyed before the certificate.
    std::optional<testsupport::TestCertificate> certificate;
    std::optional<TestServer> db;
};

TEST_F(EncryptedCancel, WhileTheServerWaits) {
    testsupport::odbc::Connection c(db->connectionString());
    // The delay is far longer than the 200ms before the cancel, so the statement is certain to be
    // still waiting. HY008 is ODBC's state for a cancelled operation.
    db->server().setResponseDelay(10s);
    testsupport::odbc::Statement s(c);
    EXPECT_EQ(s.execCancelledAfter("SELECT 1", 200ms), "HY008");
    // The delay is lifted first, or the query that proves the session still works would wait as
    // well.
    db->server().setResponseDelay(0ms);
    EXPECT_EQ(c.query("SELECT 1").size(), 1u);
}

TEST_F(EncryptedCancel, InTheMiddleOfLargeRows) {
    testsupport::odbc::Connection c(db->connectionString());
    c.exec("CREATE TABLE t (k int, s nvarchar(max))");
    // As nvarchar a value takes 512 KiB, so thirty rows come to about 15 MiB against a send buffer
    // of 16 KiB.
    const std::string big(256 * 1024, 'y');
    for (int k = 1; k <= 30; ++k)
        c.exec("INSERT INTO t VALUES (" + std::to_string(k) + ", N'" + big + "')");
    testsupport::odbc::Statement s(c);
    s.check(SQLExecDirect(s.handle(), testsupport::odbc::sqlText("SELECT k, s FROM t"), SQL_NTS));
    s.check(SQLFetch(s.handle()));
    // One row has been fetched and the rest is pending when the cancel goes out; SQL_CLOSE then
    // discards what is left of the result.
    s.check(SQLCancel(s.handle()));
    s.check(SQLFreeStmt(s.handle(), SQL_CLOSE));
    // This query gets a proper answer only if client and server agree on where the cancelled
    // result ended.
    EXPECT_EQ(c.query("SELECT k FROM t WHERE k = 30").size(), 1u);
    EXPECT_TRUE(db->server().logins().at(0).encrypted);
}

} // namespace
