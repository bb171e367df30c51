#include "standin/Browser.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace standin {

namespace {

// Request and response types of MC-SQLR.
constexpr unsigned char kBroadcastAll = 0x02, kUnicastAll = 0x03, kUnicastInstance = 0x04,
                        kResponse = 0x05;
// An instance name in CLNT_UCAST_INST is at most 32 bytes with its terminating NUL.
constexpr std::size_t kInstanceNameMax = 32;
// RESP_DATA limits: one instance, or all of them.
constexpr std::size_t kInstanceDataMax = 1024, kAllDataMax = 65535;

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string describe(const std::string& serverName, const Instance& instance) {
    return "ServerName;" + serverName + ";InstanceName;" + instance.name +
           ";IsClustered;No;Version;15.0.2000.0;tcp;" + std::to_string(instance.tcpPort) + ";;";
}

std::string response(const std::string& data) {
    std::string out;
    out += static_cast<char>(kResponse);
    out += static_cast<char>(data.size() & 0xFF);
    out += static_cast<char>(data.size() >> 8);
    return out + data;
}

} // namespace

struct Browser::Impl {
    std::string serverName;
    std::vector<Instance> instances;
    std::uint16_t port = 0;
    int fd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<int> answered{0};
    std::thread thread;

    void serve();
};

std::string Browser::answer(const std::string& serverName, const std::vector<Instance>& instances,
                            const std::string& request) {
    if (request.empty())
        return {};
    const auto type = static_cast<unsigned char>(request[0]);
    if ((type == kBroadcastAll || type == kUnicastAll) && request.size() == 1) {
        std::string data;
        for (const Instance& instance : instances) {
            const std::string one = describe(serverName, instance);
            if (data.size() + one.size() <= kAllDataMax)
                data += one;
        }
        return data.empty() ? std::string() : response(data);
    }
    if (type == kUnicastInstance && request.size() >= 2 && request.size() <= 1 + kInstanceNameMax) {
        std::string name = request.substr(1);
        if (const auto end = name.find('\0'); end != std::string::npos)
            name.resize(end);
        for (const Instance& instance : instances)
            if (sameName(instance.name, name)) {
                const std::string data = describe(serverName, instance);
                return data.size() <= kInstanceDataMax ? response(data) : std::string();
            }
    }
    return {};
}

void Browser::Impl::serve() {
    while (!stopping) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0)
            continue;
        char buffer[2048];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got <= 0)
            continue;
        const std::string reply =
            answer(serverName, instances, std::string(buffer, static_cast<std::size_t>(got)));
        if (reply.empty())
            continue;
        // Counted before it is sent: a client that has the reply must find it counted.
        ++answered;
        if (::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     fromLength) != static_cast<ssize_t>(reply.size()))
            --answered;
    }
}

Browser::Browser(std::string serverName, std::vector<Instance> instances, std::uint16_t port)
    : impl_(std::make_unique<Impl>()) {
    impl_->serverName = std::move(serverName);
    impl_->instances = std::move(instances);
    impl_->port = port;
}

Browser::~Browser() {
    stop();
}

void Browser::start() {
    if (impl_->fd >= 0)
        return;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never anything but loopback
    addr.sin_port = htons(impl_->port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(),
                                "cannot listen on UDP 127.0.0.1:" + std::to_string(impl_->port));
    }
    socklen_t length = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    impl_->port = ntohs(addr.sin_port);
    impl_->fd = fd;
    impl_->stopping = false;
    impl_->thread = std::thread([this] { impl_->serve(); });
}

void Browser::stop() noexcept {
    if (impl_->fd < 0)
        return;
    impl_->stopping = true;
    if (impl_->thread.joinable())
        impl_->thread.join();
    ::close(impl_->fd);
    impl_->fd = -1;
}

std::uint16_t Browser::port() const noexcept {
    return impl_->port;
}
int Browser::answered() const noexcept {
    return impl_->answered;
}

} // namespace standin
