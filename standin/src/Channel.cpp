#include "Channel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace standin {

namespace {
constexpr std::size_t kHeader = 8;
constexpr std::uint8_t kEom = 0x01;
} // namespace

Channel::Channel(int fd) : fd_(fd) {}

Channel::~Channel() {
    ::close(fd_);
}

void Channel::shutdown() {
    ::shutdown(fd_, SHUT_RDWR);
}

bool Channel::fill(bool wait) {
    if (inPos_ > 0 && inPos_ == in_.size()) {
        in_.clear();
        inPos_ = 0;
    }
    char buf[65536];
    if (tlsState_ == TlsState::On) {
        waitForRaw_ = wait;
        const ssize_t n = tls_->receive(buf, sizeof buf);
        waitForRaw_ = true;
        if (n > 0)
            in_.append(buf, static_cast<std::size_t>(n));
        return n != 0;
    }
    if (!rawIn_.empty()) {
        in_ += rawIn_;
        rawIn_.clear();
        return true;
    }
    for (;;) {
        ssize_t n = ::recv(fd_, buf, sizeof buf, wait ? 0 : MSG_DONTWAIT);
        if (n > 0) {
            in_.append(buf, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0)
            return false;
        if (errno == EINTR)
            continue;
        if (!wait && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
}

ssize_t Channel::pullRaw(char* data, std::size_t size) {
    if (!rawIn_.empty()) {
        const std::size_t n = std::min(size, rawIn_.size());
        std::memcpy(data, rawIn_.data(), n);
        rawIn_.erase(0, n);
        return static_cast<ssize_t>(n);
    }
    for (;;) {
        const ssize_t n = ::recv(fd_, data, size, waitForRaw_ ? 0 : MSG_DONTWAIT);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

ssize_t Channel::pullHandshake(char* data, std::size_t size) {
    if (handshakeInPos_ == handshakeIn_.size()) {
        sendHandshake();
        // The client's next flight, in a PRELOGIN message of its own; it is read as plain text.
        tlsState_ = TlsState::Off;
        auto m = receive();
        tlsState_ = TlsState::Handshake;
        if (!m)
            return 0;
        if (m->type != kPrelogin) {
            errno = EPROTO;
            return -1;
        }
        handshakeIn_ = std::move(m->payload);
        handshakeInPos_ = 0;
    }
    const std::size_t n = std::min(size, handshakeIn_.size() - handshakeInPos_);
    std::memcpy(data, handshakeIn_.data() + handshakeInPos_, n);
    handshakeInPos_ += n;
    return static_cast<ssize_t>(n);
}

void Channel::sendHandshake() {
    if (handshakeOut_.empty())
        return;
    const std::size_t payload = packetSize_ - kHeader;
    for (std::size_t pos = 0; pos < handshakeOut_.size(); pos += payload) {
        const std::size_t n = std::min(payload, handshakeOut_.size() - pos);
        sendPacket(handshakeOut_.data() + pos, n, pos + n == handshakeOut_.size(), kPrelogin);
    }
    packetId_ = 1;
    handshakeOut_.clear();
}

void Channel::startTls(const TlsCredentials& credentials, std::string firstFlight) {
    tls_ = std::make_unique<TlsSession>(
        credentials,
        [this](char* data, std::size_t size) {
            return tlsState_ == TlsState::Handshake ? pullHandshake(data, size)
                                                    : pullRaw(data, size);
        },
        [this](const char* data, std::size_t size) {
            if (tlsState_ == TlsState::Handshake)
                handshakeOut_.append(data, size);
            else
                writeAll(data, size, nullptr, 0);
        });
    handshakeIn_ = std::move(firstFlight);
    handshakeInPos_ = 0;
    tlsState_ = TlsState::Handshake;
    try {
        tls_->handshake();
        sendHandshake(); // the server's last flight: its Finished
    } catch (...) {
        stopTls();
        throw;
    }
    tlsState_ = TlsState::On;
}

std::optional<Channel::Message> Channel::receive() {
    Message m{0, {}};
    // A client in a tight loop of short requests sends the next one within microseconds: look
    // for it briefly before sleeping, which saves a wake-up on each round trip.
    const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    while (in_.size() - inPos_ < kHeader && std::chrono::steady_clock::now() < spinUntil)
        if (!fill(false))
            return std::nullopt;
    for (;;) {
        while (in_.size() - inPos_ < kHeader)
            if (!fill(true))
                return std::nullopt;
        auto* h = reinterpret_cast<const unsigned char*>(in_.data() + inPos_);
        std::size_t length = (static_cast<std::size_t>(h[2]) << 8) | h[3];
        if (length < kHeader)
            throw ProtocolError("packet shorter than its header");
        while (in_.size() - inPos_ < length)
            if (!fill(true))
                return std::nullopt;
        h = reinterpret_cast<const unsigned char*>(in_.data() + inPos_);
        std::uint8_t type = h[0];
        bool last = (h[1] & kEom) != 0;
        if (m.payload.empty())
            m.type = type;
        m.payload.append(in_, inPos_ + kHeader, length - kHeader);
        inPos_ += length;
        if (type == kAttention) {
            m.type = kAttention;
            return m;
        }
        if (last)
            return m;
    }
}

void Channel::consumeAttention() {
    while (in_.size() - inPos_ >= kHeader &&
           static_cast<unsigned char>(in_[inPos_]) == kAttention) {
        auto* h = reinterpret_cast<const unsigned char*>(in_.data() + inPos_);
        std::size_t length = (static_cast<std::size_t>(h[2]) << 8) | h[3];
        if (in_.size() - inPos_ < length)
            return;
        inPos_ += length;
        attention_ = true;
    }
}

bool Channel::attention() {
    if (!attention_) {
        fill(false);
        consumeAttention();
    }
    return attention_;
}

void Channel::sendPacket(const char* data, std::size_t size, bool last, std::uint8_t type) {
    unsigned char header[kHeader];
    std::size_t length = size + kHeader;
    header[0] = type;
    header[1] = last ? kEom : 0;
    header[2] = static_cast<unsigned char>(length >> 8);
    header[3] = static_cast<unsigned char>(length & 0xff);
    header[4] = static_cast<unsigned char>(spid_ >> 8);
    header[5] = static_cast<unsigned char>(spid_ & 0xff);
    header[6] = packetId_++;
    header[7] = 0;
    if (tlsState_ != TlsState::On) {
        writeAll(reinterpret_cast<const char*>(header), kHeader, data, size);
        return;
    }
    std::string packet(reinterpret_cast<const char*>(header), kHeader);
    packet.append(data, size);
    tls_->send(packet.data(), packet.size());
    // Bytes that arrived while sending could only be kept; an ATTENTION among them is seen now.
    if (!rawIn_.empty()) {
        fill(false);
        consumeAttention();
    }
}

void Channel::writeAll(const char* a, std::size_t aSize, const char* b, std::size_t bSize) {
    const std::size_t length = aSize + bSize;
    std::size_t done = 0;
    while (done < length) {
        msghdr msg{};
        iovec parts[2];
        int count = 0;
        if (done < aSize)
            parts[count++] = {const_cast<char*>(a) + done, aSize - done};
        std::size_t bDone = done > aSize ? done - aSize : 0;
        if (bSize > bDone)
            parts[count++] = {const_cast<char*>(b) + bDone, bSize - bDone};
        msg.msg_iov = parts;
        msg.msg_iovlen = static_cast<std::size_t>(count);
        ssize_t n = ::sendmsg(fd_, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The client isn't reading: wait until it does, and notice an ATTENTION meanwhile.
            pollfd p{fd_, POLLOUT | POLLIN, 0};
            int r = ::poll(&p, 1, -1);
            if (r < 0 && errno != EINTR)
                throw ProtocolError("poll failed");
            if (p.revents & POLLIN) {
                if (tlsState_ == TlsState::On) {
                    // Inside a TLS write nothing can be decrypted: keep the bytes for later.
                    char buf[65536];
                    ssize_t got = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
                    if (got == 0)
                        throw ProtocolError("client closed the connection");
                    if (got > 0)
                        rawIn_.append(buf, static_cast<std::size_t>(got));
                } else {
                    if (!fill(false))
                        throw ProtocolError("client closed the connection");
                    consumeAttention();
                }
            }
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
                throw ProtocolError("connection lost");
            continue;
        }
        throw ProtocolError(std::string("send failed: ") + std::strerror(errno));
    }
}

void Channel::flushFull() {
    const std::size_t payload = packetSize_ - kHeader;
    std::string& b = out_.str();
    std::size_t pos = 0;
    while (b.size() - pos > payload) {
        sendPacket(b.data() + pos, payload, false, kReply);
        pos += payload;
    }
    if (pos > 0)
        b.erase(0, pos);
}

void Channel::endResponse(std::uint8_t type) {
    flushFull();
    std::string& b = out_.str();
    sendPacket(b.data(), b.size(), true, type);
    b.clear();
    packetId_ = 1;
}

} // namespace standin
