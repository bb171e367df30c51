#include "Tls.h"

#include "Bytes.h"

#include <cerrno>
#include <gnutls/gnutls.h>

namespace standin {

namespace {
void check(int ret, const char* what) {
    if (ret < 0)
        throw ProtocolError(std::string(what) + ": " + gnutls_strerror(ret));
}
} // namespace

TlsCredentials::TlsCredentials(const std::string& certificateFile, const std::string& keyFile) {
    check(gnutls_certificate_allocate_credentials(&credentials_), "TLS credentials");
    const int ret = gnutls_certificate_set_x509_key_file(credentials_, certificateFile.c_str(),
                                                         keyFile.c_str(), GNUTLS_X509_FMT_PEM);
    if (ret < 0) {
        gnutls_certificate_free_credentials(credentials_);
        throw std::runtime_error("cannot load the certificate " + certificateFile + " and key " +
                                 keyFile + ": " + gnutls_strerror(ret));
    }
}

TlsCredentials::~TlsCredentials() {
    gnutls_certificate_free_credentials(credentials_);
}

TlsSession::TlsSession(const TlsCredentials& credentials, Pull pull, Push push)
    : pull_(std::move(pull)), push_(std::move(push)) {
    check(gnutls_init(&session_, GNUTLS_SERVER), "TLS session");
    // TLS 1.3 is for TDS 8 only; inside PRELOGIN SQL Server speaks TLS 1.2 at most.
    if (gnutls_priority_set_direct(session_, "NORMAL:-VERS-TLS1.3", nullptr) < 0 ||
        gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, credentials.get()) < 0) {
        gnutls_deinit(session_);
        throw ProtocolError("TLS session setup failed");
    }
    gnutls_transport_set_ptr(session_, this);
    gnutls_transport_set_pull_function(session_, pullThunk);
    gnutls_transport_set_push_function(session_, pushThunk);
    // Reads block in `pull` itself; no timeout is needed on top.
    gnutls_transport_set_pull_timeout_function(session_,
                                               [](gnutls_transport_ptr_t, unsigned) { return 1; });
    gnutls_handshake_set_timeout(session_, 0);
}

TlsSession::~TlsSession() {
    gnutls_deinit(session_);
}

ssize_t TlsSession::pullThunk(void* self, void* data, std::size_t size) {
    auto* s = static_cast<TlsSession*>(self);
    const ssize_t n = s->pull_(static_cast<char*>(data), size);
    if (n < 0)
        gnutls_transport_set_errno(s->session_, errno);
    return n;
}

ssize_t TlsSession::pushThunk(void* self, const void* data, std::size_t size) {
    auto* s = static_cast<TlsSession*>(self);
    try {
        s->push_(static_cast<const char*>(data), size);
    } catch (...) {
        gnutls_transport_set_errno(s->session_, EPIPE);
        return -1;
    }
    return static_cast<ssize_t>(size);
}

void TlsSession::handshake() {
    int ret;
    do {
        ret = gnutls_handshake(session_);
    } while (ret < 0 && !gnutls_error_is_fatal(ret));
    check(ret, "TLS handshake");
}

ssize_t TlsSession::receive(char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = gnutls_record_recv(session_, data, size);
        if (n >= 0)
            return n;
        if (n == GNUTLS_E_AGAIN)
            return -1;
        if (n == GNUTLS_E_INTERRUPTED)
            continue;
        if (n == GNUTLS_E_PREMATURE_TERMINATION)
            return 0;
        check(static_cast<int>(n), "TLS read");
    }
}

void TlsSession::send(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = gnutls_record_send(session_, data, size);
        if (n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED)
            continue;
        check(static_cast<int>(n), "TLS write");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

} // namespace standin
