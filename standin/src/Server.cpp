#include "standin/Server.h"

#include "ServerState.h"
#include "Session.h"
#include "Text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace standin {

struct Server::Impl {
    struct Running {
        std::shared_ptr<Session> session;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    ServerState state;
    int fd = -1;
    std::uint16_t port = 0;
    std::thread acceptor;
    std::mutex mutex;
    std::list<Running> sessions;
    int nextSpid = 51;

    void acceptLoop();
    void reap(); // joins the threads of sessions that ended; caller holds mutex
};

void Server::Impl::reap() {
    for (auto it = sessions.begin(); it != sessions.end();) {
        if (*it->finished) {
            it->thread.join();
            it = sessions.erase(it);
        } else {
            ++it;
        }
    }
}

void Server::Impl::acceptLoop() {
    for (;;) {
        int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // the listening socket was shut down
        }
        if (state.stopping) {
            ::close(client);
            return;
        }
        int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (state.config.sendBufferBytes > 0)
            ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &state.config.sendBufferBytes, sizeof(int));
        std::lock_guard lock(mutex);
        reap();
        auto session = std::make_shared<Session>(state, client, nextSpid++);
        auto finished = std::make_shared<std::atomic<bool>>(false);
        ++state.sessions;
        std::thread t([this, session, finished] {
            session->run();
            --state.sessions;
            *finished = true;
        });
        sessions.push_back({session, std::move(t), finished});
    }
}

Server::Server(Config config) : impl_(std::make_unique<Impl>()) {
    if (config.databases.empty())
        throw std::invalid_argument("a stand-in server needs at least one database");
    for (const auto& login : config.logins)
        if (login.password.empty() && !config.acceptEmptyPasswords)
            throw std::invalid_argument(
                "the login \"" + login.name +
                "\" has an empty password, which only the demo server accepts");
    for (const auto& name : config.databases) {
        auto db = std::make_unique<Database>(toUtf16(name));
        impl_->state.databases[foldedKey(db->name)] = std::move(db);
    }
    if (config.encryption != Encryption::NotSupported)
        impl_->state.tls = std::make_unique<TlsCredentials>(config.certificateFile, config.keyFile);
    impl_->state.costs.set(config.costs);
    impl_->state.config = std::move(config);
}

Server::~Server() {
    stop();
}

void Server::start() {
    if (impl_->fd >= 0)
        return;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // never anything but loopback
    addr.sin_port = htons(impl_->state.config.port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        int e = errno;
        ::close(fd);
        throw std::runtime_error(std::string("cannot listen on 127.0.0.1: ") + std::strerror(e));
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    impl_->fd = fd;
    impl_->port = ntohs(addr.sin_port);
    impl_->state.stopping = false;
    for (auto& db : impl_->state.databases)
        db.second->locks.reopen();
    impl_->acceptor = std::thread([this] { impl_->acceptLoop(); });
}

void Server::stop() noexcept {
    if (impl_->fd < 0)
        return;
    impl_->state.stopping = true;
    ::shutdown(impl_->fd, SHUT_RDWR);
    if (impl_->acceptor.joinable())
        impl_->acceptor.join();
    ::close(impl_->fd);
    impl_->fd = -1;
    for (auto& db : impl_->state.databases)
        db.second->locks.shutdown();
    std::list<Impl::Running> sessions;
    {
        std::lock_guard lock(impl_->mutex);
        sessions.swap(impl_->sessions);
    }
    for (auto& s : sessions)
        s.session->shutdown();
    for (auto& s : sessions)
        s.thread.join();
}

std::uint16_t Server::port() const noexcept {
    return impl_->port;
}

void Server::setResponseDelay(std::chrono::milliseconds delay) {
    impl_->state.faults.delayMs = static_cast<int>(delay.count());
}
void Server::setDropAfterUpdates(int updates) {
    impl_->state.faults.dropAfterUpdates = updates;
}
void Server::setStallAtUpdate(int updates) {
    impl_->state.faults.stallAtUpdate = updates;
}
void Server::setStallAtFetch(int rows) {
    impl_->state.faults.stallAtFetch = rows;
}
void Server::setFetchHook(std::function<void(FetchPoint, int)> hook) {
    std::lock_guard lock(impl_->state.faults.hookMutex);
    impl_->state.faults.fetchHook = std::move(hook);
}
void Server::setUpdateHook(std::function<void(int)> hook) {
    std::lock_guard lock(impl_->state.faults.hookMutex);
    impl_->state.faults.updateHook = std::move(hook);
    impl_->state.faults.updates = 0;
}
void Server::setRefuseLogins(bool refuse) {
    impl_->state.faults.refuseLogins = refuse;
}
void Server::setRefuseCursors(bool refuse) {
    impl_->state.faults.refuseCursors = refuse;
}
void Server::setRefuseUpdateFrom(bool refuse) {
    impl_->state.faults.refuseUpdateFrom = refuse;
}
void Server::setAnsweredCalls(int calls) {
    impl_->state.faults.answeredCalls = calls;
}
void Server::setInfoAtUpdate(int updates) {
    impl_->state.faults.infoAtUpdate = updates;
}
void Server::setCosts(const Costs& costs) {
    impl_->state.costs.set(costs);
}
int Server::sessionCount() const noexcept {
    return impl_->state.sessions;
}

int Server::stalledRequests() const noexcept {
    return impl_->state.faults.held;
}

std::vector<LoginRecord> Server::logins() const {
    std::lock_guard lock(impl_->state.journalMutex);
    return impl_->state.logins;
}

std::uint64_t Server::requestMessages() const noexcept {
    return impl_->state.requestMessages;
}

std::vector<RequestRecord> Server::requests() const {
    std::lock_guard lock(impl_->state.journalMutex);
    return impl_->state.requests;
}

} // namespace standin
