#include "CutProxy.h"

#include "standin/SendAll.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

} // namespace

struct CutProxy::Impl {
    int listener = -1;
    std::uint16_t port = 0;
    std::uint16_t serverPort = 0;
    std::size_t cutAfter = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> cuts{0};
    std::mutex mutex;
    std::vector<std::thread> links;
    std::thread acceptor;

    // Both directions of one connection, from one thread; polls with a short time-out so that the
    // object's end is seen.
    void serve(int client, int server) {
        std::size_t fromClient = 0;
        std::vector<char> buffer(1 << 16);
        while (!stopping) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0)
                continue;
            if (p[0].revents != 0) {
                const std::size_t room = std::min(buffer.size(), cutAfter - fromClient);
                const ssize_t got = recv(client, buffer.data(), room, 0);
                if (got <= 0 ||
                    !standin::sendAll(server, buffer.data(), static_cast<std::size_t>(got)))
                    break;
                fromClient += static_cast<std::size_t>(got);
                if (fromClient >= cutAfter) {
                    ++cuts;
                    break;
                }
            }
            if (p[1].revents != 0) {
                const ssize_t got = recv(server, buffer.data(), buffer.size(), 0);
                if (got <= 0 ||
                    !standin::sendAll(client, buffer.data(), static_cast<std::size_t>(got)))
                    break;
            }
        }
        shutdown(client, SHUT_RDWR);
        shutdown(server, SHUT_RDWR);
        close(client);
        close(server);
    }

    void accept() {
        while (!stopping) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(listener, nullptr, nullptr);
            if (client < 0)
                continue;
            const int server = socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in address = loopback(serverPort);
            if (server < 0 ||
                connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                if (server >= 0)
                    close(server);
                close(client);
                continue;
            }
            std::lock_guard lock(mutex);
            links.emplace_back([this, client, server] { serve(client, server); });
        }
    }
};

CutProxy::CutProxy(std::uint16_t serverPort, std::size_t cutAfter)
    : impl_(std::make_unique<Impl>()) {
    impl_->serverPort = serverPort;
    impl_->cutAfter = cutAfter;
    impl_->listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (impl_->listener < 0 ||
        bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(impl_->listener, 16) != 0 ||
        getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the proxy could not listen on 127.0.0.1");
    impl_->port = ntohs(address.sin_port);
    impl_->acceptor = std::thread([this] { impl_->accept(); });
}

CutProxy::~CutProxy() {
    impl_->stopping = true;
    impl_->acceptor.join();
    for (std::thread& link : impl_->links)
        link.join();
    close(impl_->listener);
}

std::uint16_t CutProxy::port() const noexcept {
    return impl_->port;
}
std::string CutProxy::serverName() const {
    return "127.0.0.1," + std::to_string(impl_->port);
}
int CutProxy::cuts() const noexcept {
    return impl_->cuts;
}

} // namespace testsupport
