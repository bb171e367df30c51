#include "HostLookup.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace quillmark::data {

namespace {

#ifdef _WIN32
// Windows' resolver works only between WSAStartup and WSACleanup.
struct SocketLibrary {
    bool started = false;
    SocketLibrary() {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~SocketLibrary() {
        if (started)
            WSACleanup();
    }
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;
};
#endif

} // namespace

bool hostDoesNotResolve(const std::string& host) {
#ifdef _WIN32
    SocketLibrary library;
    if (!library.started)
        return false;
#endif
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (found)
        freeaddrinfo(found);
#ifdef EAI_NODATA
    if (result == EAI_NODATA)
        return true;
#endif
    // EAI_AGAIN too: with no name server to ask, no address is known for any name.
    return result == EAI_NONAME || result == EAI_FAIL || result == EAI_AGAIN;
}

} // namespace quillmark::data
