// Encryption offered in PRELOGIN, watched by a passive tap between FreeTDS and the stand-in.
#include "Utf16Le.h"
#include "standin/Odbc.h"
#include "standin/TestCertificate.h"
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

// A loopback forwarder that keeps a copy of every byte either way.
class Tap {
  public:
    explicit Tap(std::uint16_t target) : target_(target) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = loopback(0);
        socklen_t len = sizeof addr;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("tap cannot listen");
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~Tap() {
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        {
            std::lock_guard l(mutex_);
            for (int fd : sockets_)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : pumps_)
            t.join();
        for (int fd : sockets_)
            ::close(fd);
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }
    std::string seen() const {
        std::lock_guard l(mutex_);
        return seen_;
    }

  private:
    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        return addr;
    }
    void acceptLoop() {
        for (;;) {
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr = loopback(target_);
            if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            std::lock_guard l(mutex_);
            sockets_.push_back(client);
            sockets_.push_back(server);
            pumps_.emplace_back([this, client, server] { pump(client, server); });
            pumps_.emplace_back([this, client, server] { pump(server, client); });
        }
    }
    void pump(int from, int to) {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::recv(from, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            {
                std::lock_guard l(mutex_);
                seen_.append(buf, static_cast<std::size_t>(n));
            }
            if (::send(to, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                break;
        }
        ::shutdown(to, SHUT_WR);
    }

    std::uint16_t target_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<int> sockets_;
    std::vector<std::thread> pumps_;
    std::string seen_;
};

// ASCII text as the UTF-16LE bytes it travels as.
std::string utf16le(std::string_view ascii) {
    return testsupport::utf16le(std::u16string(ascii.begin(), ascii.end()));
}

// LOGIN7's reversible form: each byte's nibbles swapped, then XOR 0xA5.
std::string obfuscated(const std::string& ascii) {
    std::string out = utf16le(ascii);
    for (auto& c : out) {
        auto b = static_cast<unsigned char>(c);
        c = static_cast<char>((((b << 4) | (b >> 4)) & 0xff) ^ 0xA5);
    }
    return out;
}

struct Case {
    const char* name;
    Encryption server;
    const char* clientEncryption; // FreeTDS's "Encryption" keyword; empty for its default
    bool connects;
    bool sessionInPlainText;
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class EncryptionOffered : public ::testing::TestWithParam<Case> {};

TEST_P(EncryptionOffered, KeepsThePasswordOffTheWire) {
    if (auto missing = standin::TestCertificate::missingTools())
        GTEST_SKIP() << *missing;
    standin::TestCertificate certificate;
    auto config = TestServer::defaultConfig();
    config.encryption = GetParam().server;
    config.certificateFile = certificate.certificateFile();
    config.keyFile = certificate.keyFile();
    TestServer db(config);
    Tap tap(db.port());

    const std::string marker = "marker-of-the-session";
    std::string cs = standin::freeTdsConnectionString(tap.port(), TestServer::kLogin,
                                                      TestServer::kPassword, TestServer::kDatabase);
    if (*GetParam().clientEncryption)
        cs += std::string("Encryption=") + GetParam().clientEncryption + ";";
    if (!GetParam().connects) {
        EXPECT_THROW(standin::odbc::Connection c(cs), standin::odbc::Error);
        return;
    }
    {
        standin::odbc::Connection c(cs);
        EXPECT_EQ(c.query("SELECT '" + marker + "'").size(), 1u);
    }
    const std::string wire = tap.seen();
    const bool offered = GetParam().server != Encryption::NotSupported;
    EXPECT_EQ(wire.find(utf16le(TestServer::kPassword)), std::string::npos);
    EXPECT_EQ(wire.find(obfuscated(TestServer::kPassword)) != std::string::npos, !offered);
    EXPECT_EQ(wire.find(utf16le(marker)) != std::string::npos, GetParam().sessionInPlainText);
    auto logins = db.server().logins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].encrypted, offered);
    EXPECT_EQ(logins[0].user, TestServer::kLogin);
}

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
    if (auto missing = standin::TestCertificate::missingTools())
        GTEST_SKIP() << *missing;
    standin::TestCertificate certificate;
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
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Header, then the options VERSION and ENCRYPTION and their data.
    const unsigned char prelogin[] = {0x12, 0x01, 0x00, 0x1A, 0,    0,    1,    0,    0x00,
                                      0x00, 0x0B, 0x00, 0x06, 0x01, 0x00, 0x11, 0x00, 0x01,
                                      0xFF, 9,    0,    0,    0,    0,    0,    0x02};
    ASSERT_EQ(::send(fd, prelogin, sizeof prelogin, MSG_NOSIGNAL),
              static_cast<ssize_t>(sizeof prelogin));
    unsigned char reply[512];
    const ssize_t got = ::recv(fd, reply, sizeof reply, 0);
    ASSERT_GT(got, 8 + 10);
    // The ENCRYPTION option's data, found through the option table after the header.
    const unsigned char* body = reply + 8;
    const int offset = (body[5 + 1] << 8) | body[5 + 2];
    EXPECT_EQ(body[offset], 0x03); // ENCRYPT_REQ

    std::string login(94, '\0');
    login[0] = 94;
    const std::string packet = std::string("\x10\x01\x00\x66\x00\x00\x01\x00", 8) + login;
    ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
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
        if (auto missing = standin::TestCertificate::missingTools())
            GTEST_SKIP() << *missing;
        certificate.emplace();
        auto config = TestServer::defaultConfig();
        config.encryption = Encryption::On;
        config.certificateFile = certificate->certificateFile();
        config.keyFile = certificate->keyFile();
        config.sendBufferBytes = 16 * 1024;
        db.emplace(config);
    }
    std::optional<standin::TestCertificate> certificate;
    std::optional<TestServer> db;
};

TEST_F(EncryptedCancel, WhileTheServerWaits) {
    standin::odbc::Connection c(db->connectionString());
    db->server().setResponseDelay(10s);
    standin::odbc::Statement s(c);
    EXPECT_EQ(s.execCancelledAfter("SELECT 1", 200ms), "HY008");
    db->server().setResponseDelay(0ms);
    EXPECT_EQ(c.query("SELECT 1").size(), 1u);
}

TEST_F(EncryptedCancel, InTheMiddleOfLargeRows) {
    standin::odbc::Connection c(db->connectionString());
    c.exec("CREATE TABLE t (k int, s nvarchar(max))");
    const std::string big(256 * 1024, 'y');
    for (int k = 1; k <= 30; ++k)
        c.exec("INSERT INTO t VALUES (" + std::to_string(k) + ", N'" + big + "')");
    standin::odbc::Statement s(c);
    s.check(SQLExecDirect(s.handle(), standin::odbc::sqlText("SELECT k, s FROM t"), SQL_NTS));
    s.check(SQLFetch(s.handle()));
    s.check(SQLCancel(s.handle()));
    s.check(SQLFreeStmt(s.handle(), SQL_CLOSE));
    EXPECT_EQ(c.query("SELECT k FROM t WHERE k = 30").size(), 1u);
    EXPECT_TRUE(db->server().logins().at(0).encrypted);
}

} // namespace
