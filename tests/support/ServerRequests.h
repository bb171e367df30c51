#pragma once
// What a stand-in has been asked, for tests that check how a run talks to the server.

#include "standin/TestServer.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace testsupport {

// The requests of `procedure` ("" for a plain batch) from the `from`-th on, oldest first; only
// those with this statement text when `sql` is given.
inline int countRequests(const standin::TestServer& server, std::string_view procedure,
                         std::optional<std::string_view> sql = std::nullopt, std::size_t from = 0) {
    const auto requests = server.server().requests();
    int n = 0;
    for (std::size_t i = from; i < requests.size(); ++i)
        n += requests[i].procedure == procedure && (!sql || requests[i].sql == *sql);
    return n;
}

} // namespace testsupport
