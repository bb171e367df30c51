#pragma once
// A loopback relay between a client and a server that keeps a copy of every byte either way, for
// tests that look at what would travel over the network.

#include "Relay.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace testsupport {

// A loopback forwarder that keeps a copy of every byte either way.
class Tap {
  public:
    explicit Tap(std::uint16_t target)
        : relay_(target, [this] { return LinkHooks{.toServer = keep(), .toClient = keep()}; }) {}
    std::uint16_t port() const { return relay_.port(); }
    std::string seen() const {
        std::lock_guard l(mutex_);
        return seen_;
    }

  private:
    ChunkHook keep() {
        return [this](std::string_view chunk) {
            std::lock_guard l(mutex_);
            seen_.append(chunk);
            return Verdict{chunk.size()};
        };
    }

    mutable std::mutex mutex_;
    std::string seen_;
    Relay relay_; // last: its links write into the above until it ends
};

// A password as LOGIN7 carries it: UTF-16LE, each byte's nibbles swapped, then XOR 0xA5. Seen by a
// tap, it travelled in clear.
inline std::string obfuscatedInLogin(const std::string& ascii) {
    std::string out;
    for (char c : ascii)
        for (unsigned b : {static_cast<unsigned>(static_cast<unsigned char>(c)), 0u})
            out.push_back(static_cast<char>((((b << 4) | (b >> 4)) & 0xff) ^ 0xA5));
    return out;
}

} // namespace testsupport
