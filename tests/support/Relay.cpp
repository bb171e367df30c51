/*
 * Forwards TCP connections between clients and a server on loopback, while hooks decide chunk by
 * chunk how much passes and when a link breaks or falls silent. The constructor opens the listener
 * and starts the acceptor thread, which pairs each client with a new server socket and starts a
 * thread running serve() for the two. The atomic stopping flag ends these threads' polling loops,
 * and the mutex guards the socket list, which cut() walks while the acceptor may be adding to it.
 * The sockets of a link are closed only in the destructor, once the threads are joined.
 */
#include "Relay.h"

#include "SendAll.h"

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

// A new socket to the server, or -1. Close-on-exec, since tests start programs beside the relay.
int connectTo(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// The count lives in the returned hook, so each copy counts for itself. With bytes 10 and chunks
// of 6 and 7, the first passes whole and leaves 4; the second calls reached, then has 4 bytes
// forwarded and 3 dropped.
ChunkHook afterBytes(std::size_t bytes, Verdict::Then then, std::function<void()> reached) {
    return [left = bytes, then, reached = std::move(reached)](std::string_view chunk) mutable {
        if (chunk.size() < left) {
            left -= chunk.size();
            return Verdict{chunk.size()};
        }
        reached();
        return Verdict{left, then};
    };
}

struct Relay::Impl {
    int listener = -1;
    std::uint16_t port = 0;
    std::uint16_t serverPort = 0;
    std::function<LinkHooks()> link;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::vector<std::thread> links;
    // Every socket stays open until the end, so that cut() never reaches a number reused since.
    std::vector<int> sockets;
    std::thread acceptor;

    // Both directions of one connection, from one thread; polls with a short time-out so that the
    // object's end is seen.
    void serve(int client, int server, LinkHooks hooks) {
        // The hooks are held by reference to this call's own copy, so whatever a hook counts lasts
        // as long as the link.
        struct Direction {
            int from, to;
            ChunkHook& hook;
            bool open = true;
        } directions[2] = {{client, server, hooks.toServer}, {server, client, hooks.toClient}};
        std::vector<char> buffer(1 << 16);
        Verdict::Then then = Verdict::Then::go;
        while (!stopping && then == Verdict::Then::go &&
               (directions[0].open || directions[1].open)) {
            pollfd p[2];
            // poll() skips a negative descriptor and reports nothing for it, so a finished
            // direction no longer wakes the loop.
            for (int i = 0; i < 2; ++i)
                p[i] = {directions[i].open ? directions[i].from : -1, POLLIN, 0};
            if (poll(p, 2, 50) <= 0)
                continue;
            // A verdict other than go on the first direction also keeps the second from being read
            // in the same round.
            for (int i = 0; i < 2 && then == Verdict::Then::go; ++i) {
                Direction& d = directions[i];
                if (p[i].revents == 0)
                    continue;
                const ssize_t got = recv(d.from, buffer.data(), buffer.size(), 0);
                // An end or an error closes this direction only; the other may still carry data,
                // so the loop runs until both are done.
                if (got <= 0) {
                    d.open = false;
                    shutdown(d.to, SHUT_WR);
                    continue;
                }
                const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
                const Verdict verdict = d.hook ? d.hook(chunk) : Verdict{chunk.size()};
                if (!testsupport::sendAll(d.to, chunk.data(),
                                          std::min(verdict.forward, chunk.size())))
                    then = Verdict::Then::stop;
                else
                    then = verdict.then;
            }
        }
        // A held link keeps its sockets open although its thread ends here; cut() or the
        // destructor deals with them later.
        if (then != Verdict::Then::hold) {
            shutdown(client, SHUT_RDWR);
            shutdown(server, SHUT_RDWR);
        }
    }

    void accept() {
        while (!stopping) {
            // Waiting in poll() rather than in accept4() lets the loop notice stopping within
            // about 50 ms.
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int server = connectTo(serverPort);
            if (server < 0) {
                close(client);
                continue;
            }
            // link() is called with this lock held, so it must not call cut(), which takes the
            // same mutex.
            std::lock_guard lock(mutex);
            sockets.push_back(client);
            sockets.push_back(server);
            links.emplace_back(
                [this, client, server, hooks = link()] { serve(client, server, hooks); });
        }
    }
};

Relay::Relay(std::uint16_t serverPort, std::function<LinkHooks()> link)
    : impl_(std::make_unique<Impl>()) {
    impl_->serverPort = serverPort;
    impl_->link = std::move(link);
    impl_->listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system choose a free port; getsockname() then writes the chosen one back
    // into address.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (impl_->listener < 0 ||
        bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(impl_->listener, 16) != 0 ||
        getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The destructor does not run when the constructor throws, so the listener is closed here.
        if (impl_->listener >= 0)
            close(impl_->listener);
        throw std::runtime_error("the relay could not listen on 127.0.0.1");
    }
    impl_->port = ntohs(address.sin_port);
    // Started last, because the thread reads the listener, the server's port and the link function
    // at once.
    impl_->acceptor = std::thread([this] { impl_->accept(); });
}

Relay::~Relay() {
    // The acceptor is joined first, so that no link is added while the others are joined, and
    // sockets are closed only when no thread uses them.
    impl_->stopping = true;
    impl_->acceptor.join();
    for (std::thread& link : impl_->links)
        link.join();
    for (int fd : impl_->sockets)
        close(fd);
    close(impl_->listener);
}

std::uint16_t Relay::port() const noexcept {
    return impl_->port;
}
std::string Relay::serverName() const {
    return "127.0.0.1," + std::to_string(impl_->port);
}
void Relay::cut() noexcept {
    std::lock_guard lock(impl_->mutex);
    for (int fd : impl_->sockets)
        shutdown(fd, SHUT_RDWR);
}

} // namespace testsupport
