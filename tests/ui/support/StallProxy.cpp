/*
 * Leaves the socket work to a Relay and decides for each new connection which hooks it gets: none,
 * or one that holds the link after a number of bytes towards the client. The flag and the counters
 * are atomic because callers use them while the relay is working.
 */
#include "StallProxy.h"

#include "Relay.h"

#include <atomic>

namespace testsupport {

struct StallProxy::Impl {
    std::atomic<bool> armed{true};
    std::atomic<int> connections{0};
    std::atomic<int> stalled{0};
    Relay relay; // last: its links count into the above until it ends

    Impl(std::uint16_t serverPort, std::size_t stallAfter)
        : relay(serverPort, [this, stallAfter] {
              ++connections;
              // Looked at once per connection, so disarming does not free links already made. The
              // connection is counted either way.
              if (!armed)
                  return LinkHooks{};
              return LinkHooks{
                  .toServer = {},
                  .toClient = afterBytes(stallAfter, Verdict::Then::hold, [this] { ++stalled; })};
          }) {}
};

StallProxy::StallProxy(std::uint16_t serverPort, std::size_t stallAfter)
    : impl_(std::make_unique<Impl>(serverPort, stallAfter)) {}

StallProxy::~StallProxy() = default;

std::uint16_t StallProxy::port() const noexcept {
    return impl_->relay.port();
}
void StallProxy::disarm() noexcept {
    impl_->armed = false;
}
void StallProxy::cut() noexcept {
    impl_->relay.cut();
}
int StallProxy::connections() const noexcept {
    return impl_->connections;
}
int StallProxy::stalled() const noexcept {
    return impl_->stalled;
}

} // namespace testsupport
