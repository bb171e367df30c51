/*
 * Cuts links through a Relay whose client-to-server hook stops a link after cutAfter bytes and
 * adds one to the counter; the other direction gets an empty hook.
 */
#include "CutProxy.h"

#include "Relay.h"

#include <atomic>

namespace testsupport {

struct CutProxy::Impl {
    std::atomic<int> cuts{0};
    Relay relay; // last: its links count into the above until it ends

    Impl(std::uint16_t serverPort, std::size_t cutAfter)
        : relay(serverPort, [this, cutAfter] {
              return LinkHooks{.toServer =
                                   afterBytes(cutAfter, Verdict::Then::stop, [this] { ++cuts; }),
                               .toClient = {}};
          }) {}
};

CutProxy::CutProxy(std::uint16_t serverPort, std::size_t cutAfter)
    : impl_(std::make_unique<Impl>(serverPort, cutAfter)) {}

// Defined here, where Impl is complete, because the unique_ptr's deleter needs the whole type.
CutProxy::~CutProxy() = default;

std::uint16_t CutProxy::port() const noexcept {
    return impl_->relay.port();
}
std::string CutProxy::serverName() const {
    return impl_->relay.serverName();
}
int CutProxy::cuts() const noexcept {
    return impl_->cuts;
}

} // namespace testsupport
