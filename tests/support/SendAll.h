#pragma once

#include <cstddef>

namespace testsupport {

// Sends every byte on a connected socket, without SIGPIPE; false once the peer is gone.
bool sendAll(int fd, const char* data, std::size_t size);

} // namespace testsupport
