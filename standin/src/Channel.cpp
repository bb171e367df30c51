#include "Channel.h"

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
}

Channel::Channel(int fd) : fd_(fd) {}

Channel::~Channel() { ::close(fd_); }

void Channel::shutdown() { ::shutdown(fd_, SHUT_RDWR); }

bool Channel::fill(bool wait) {
    if (inPos_ > 0 && inPos_ == in_.size()) { in_.clear(); inPos_ = 0; }
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd_, buf, sizeof buf, wait ? 0 : MSG_DONTWAIT);
        if (n > 0) { in_.append(buf, static_cast<std::size_t>(n)); return true; }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        if (!wait && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

std::optional<Channel::Message> Channel::receive() {
    Message m{0, {}};
    // A client in a tight loop of short requests sends the next one within microseconds: look
    // for it briefly before sleeping, which saves a wake-up on each round trip.
    const auto spinUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    while (in_.size() - inPos_ < kHeader && std::chrono::steady_clock::now() < spinUntil)
        if (!fill(false)) return std::nullopt;
    for (;;) {
        while (in_.size() - inPos_ < kHeader)
            if (!fill(true)) return std::nullopt;
        auto* h = reinterpret_cast<const unsigned char*>(in_.data() + inPos_);
        std::size_t length = (static_cast<std::size_t>(h[2]) << 8) | h[3];
        if (length < kHeader) throw ProtocolError("packet shorter than its header");
        while (in_.size() - inPos_ < length)
            if (!fill(true)) return std::nullopt;
        h = reinterpret_cast<const unsigned char*>(in_.data() + inPos_);
        std::uint8_t type = h[0];
        bool last = (h[1] & kEom) != 0;
        if (m.payload.empty()) m.type = type;
        m.payload.append(in_, inPos_ + kHeader, length - kHeader);
        inPos_ += length;
        if (type == kAttention) { m.type = kAttention; return m; }
        if (last) return m;
    }
}

void Channel::consumeAttention() {
    while (in_.size() - inPos_ >= kHeader && static_cast<unsigned char>(in_[inPos_]) == kAttention) {
        auto* h = reinterpret_cast<const unsigned char*>(in_.data() + inPos_);
        std::size_t length = (static_cast<std::size_t>(h[2]) << 8) | h[3];
        if (in_.size() - inPos_ < length) return;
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
    iovec iov[2] = {{header, kHeader}, {const_cast<char*>(data), size}};
    std::size_t done = 0;
    while (done < length) {
        msghdr msg{};
        iovec parts[2];
        int count = 0;
        if (done < kHeader) parts[count++] = {header + done, kHeader - done};
        std::size_t dataDone = done > kHeader ? done - kHeader : 0;
        if (size > dataDone) parts[count++] = {const_cast<char*>(data) + dataDone, size - dataDone};
        msg.msg_iov = parts;
        msg.msg_iovlen = static_cast<std::size_t>(count);
        ssize_t n = ::sendmsg(fd_, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) { done += static_cast<std::size_t>(n); continue; }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The client isn't reading: wait until it does, and notice an ATTENTION meanwhile.
            pollfd p{fd_, POLLOUT | POLLIN, 0};
            int r = ::poll(&p, 1, -1);
            if (r < 0 && errno != EINTR) throw ProtocolError("poll failed");
            if (p.revents & POLLIN) {
                if (!fill(false)) throw ProtocolError("client closed the connection");
                consumeAttention();
            }
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) throw ProtocolError("connection lost");
            continue;
        }
        throw ProtocolError(std::string("send failed: ") + std::strerror(errno));
    }
    (void)iov;
}

void Channel::flushFull() {
    const std::size_t payload = packetSize_ - kHeader;
    std::string& b = out_.str();
    std::size_t pos = 0;
    while (b.size() - pos > payload) {
        sendPacket(b.data() + pos, payload, false, kReply);
        pos += payload;
    }
    if (pos > 0) b.erase(0, pos);
}

void Channel::endResponse(std::uint8_t type) {
    flushFull();
    std::string& b = out_.str();
    sendPacket(b.data(), b.size(), true, type);
    b.clear();
    packetId_ = 1;
}

} // namespace standin
