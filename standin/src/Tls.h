#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

struct gnutls_certificate_credentials_st;
struct gnutls_session_int;

namespace standin {

// The server's certificate and key, loaded once and shared by its sessions.
class TlsCredentials {
  public:
    TlsCredentials(const std::string& certificateFile, const std::string& keyFile);
    ~TlsCredentials();
    TlsCredentials(const TlsCredentials&) = delete;
    TlsCredentials& operator=(const TlsCredentials&) = delete;
    gnutls_certificate_credentials_st* get() const { return credentials_; }

  private:
    gnutls_certificate_credentials_st* credentials_ = nullptr;
};

// The server's end of one TLS session. The bytes go through the two functions given: `pull`
// returns what it read (0 at the end of the stream, -1 with errno set, EAGAIN when nothing is
// there yet), `push` writes everything or throws.
class TlsSession {
  public:
    using Pull = std::function<ssize_t(char* data, std::size_t size)>;
    using Push = std::function<void(const char* data, std::size_t size)>;
    TlsSession(const TlsCredentials& credentials, Pull pull, Push push);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Throws ProtocolError when the handshake fails.
    void handshake();
    // Decrypted bytes; 0 at the end of the stream, -1 when nothing has arrived yet.
    ssize_t receive(char* data, std::size_t size);
    void send(const char* data, std::size_t size);

  private:
    static ssize_t pullThunk(void* self, void* data, std::size_t size);
    static ssize_t pushThunk(void* self, const void* data, std::size_t size);

    gnutls_session_int* session_ = nullptr;
    Pull pull_;
    Push push_;
};

} // namespace standin
