/*
 * Repeats send() until nothing is left, since one call may take only part of the data; a size of
 * zero succeeds at once.
 */
#include "SendAll.h"

#include <sys/socket.h>
#include <sys/types.h>

namespace testsupport {

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace testsupport
