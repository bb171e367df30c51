// The browser service's answers (MC-SQLR): what each request gets, byte for byte, and the same
// over a real UDP socket. Reaching an instance through FreeTDS is in tests/data.
#include "standin/Browser.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using standin::Browser;
using standin::Instance;

const std::vector<Instance> kInstances = {{"DEMO", 50123}, {"SQLEXPRESS", 1500}};

std::string svrResp(const std::string& data) {
    return std::string("\x05", 1) + static_cast<char>(data.size() & 0xFF) +
           static_cast<char>(data.size() >> 8) + data;
}

const std::string kDemo =
    "ServerName;HOST1;InstanceName;DEMO;IsClustered;No;Version;15.0.2000.0;tcp;50123;;";
const std::string kExpress =
    "ServerName;HOST1;InstanceName;SQLEXPRESS;IsClustered;No;Version;15.0.2000.0;tcp;1500;;";

TEST(Browser, AnswersEachRequestAsTheBrowserServiceDoes) {
    struct Case {
        const char* what;
        std::string request;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"one instance, with its NUL",
         std::string("\x04"
                     "DEMO\0",
                     6),
         svrResp(kDemo)},
        {"one instance, without", "\x04SQLEXPRESS", svrResp(kExpress)},
        {"names compare without case",
         std::string("\x04"
                     "demo\0",
                     6),
         svrResp(kDemo)},
        {"an unknown instance gets no answer",
         std::string("\x04"
                     "NOPE\0",
                     6),
         ""},
        {"unicast for all", "\x03", svrResp(kDemo + kExpress)},
        {"broadcast for all", "\x02", svrResp(kDemo + kExpress)},
        {"the administrator connection is not offered",
         std::string("\x0F\x01"
                     "DEMO\0",
                     7),
         ""},
        {"an empty datagram", "", ""},
        {"an empty instance name", "\x04", ""},
        {"a name longer than 32 bytes", "\x04" + std::string(40, 'D'), ""},
        {"an unknown request", "\x07", ""},
        {"all-instances requests carry nothing more", "\x03x", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Browser::answer("HOST1", kInstances, c.request), c.answer) << c.what;
}

// A datagram socket on loopback that asks the browser and waits a bounded time for its answer.
std::string ask(std::uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    pollfd ready{fd, POLLIN, 0};
    std::string reply;
    if (::poll(&ready, 1, 300) == 1) {
        char buffer[2048];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0)
            reply.assign(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return reply;
}

TEST(Browser, AnswersOverUdpOnLoopback) {
    Browser browser("HOST1", kInstances, 0);
    browser.start();
    ASSERT_NE(browser.port(), 0);
    EXPECT_EQ(ask(browser.port(), std::string("\x04"
                                              "DEMO\0",
                                              6)),
              svrResp(kDemo));
    EXPECT_EQ(ask(browser.port(), std::string("\x04"
                                              "NOPE\0",
                                              6)),
              "");
    EXPECT_EQ(ask(browser.port(), "\x03"), svrResp(kDemo + kExpress));
    EXPECT_EQ(browser.answered(), 2);
    browser.stop();
    EXPECT_EQ(ask(browser.port(), "\x03"), "") << "stopped";
}

} // namespace
