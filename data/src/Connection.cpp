#include "data/Connection.h"

#include "ConnectionImpl.h"
#include "Wipe.h"
#include "text/AsciiText.h"

#include <iterator>

namespace quillmark::data {

namespace {

// Server and database names are compared and used without surrounding blanks.
std::u16string_view trimmed(std::u16string_view text) {
    return text::trim(text, text::isSpaceOrTab);
}

} // namespace

void Connection::Impl::connect() {
    if (sessions.isDead())
        sessions.close();
    if (!sessions.isOpen()) {
        sessions.open();
        databasePending = false;
        return;
    }
    if (databasePending) {
        if (trimmed(settings.database).empty()) {
            // No database named: a new session starts in the login's default database.
            sessions.close();
            sessions.open();
        } else {
            sessions.useDatabase(std::u16string(trimmed(settings.database)));
        }
        databasePending = false;
    }
}

Connection::Connection() : impl_(std::make_unique<Impl>()) {}
Connection::~Connection() = default;

void Connection::setServer(const std::u16string& server) {
    const std::u16string_view name = trimmed(server);
    if (name != impl_->settings.server) {
        disconnect();
        impl_->settings.server = std::u16string(name);
    }
}

void Connection::setDatabase(const std::u16string& database) {
    if (trimmed(database) != trimmed(impl_->settings.database)) {
        impl_->settings.database = database;
        impl_->databasePending = impl_->sessions.isOpen();
    }
}

void Connection::setUsername(const std::u16string& username) {
    if (username != impl_->settings.username) {
        disconnect();
        impl_->settings.username = username;
    }
}

void Connection::setPassword(const std::u16string& password) {
    if (password != impl_->settings.password) {
        disconnect();
        wipe(impl_->settings.password);
        impl_->settings.password = password;
    }
}

void Connection::setAuthentication(Authentication authentication) {
    disconnect();
    impl_->settings.authentication = authentication;
}

void Connection::setSessionOptions(const SessionOptions& options) {
    if (!(options == impl_->settings.options)) {
        disconnect();
        impl_->settings.options = options;
    }
}

void Connection::setRetryAdvice(const std::string& words) {
    impl_->settings.retryAdvice = words;
}

void Connection::connect() {
    impl_->connect();
}

void Connection::disconnect() noexcept {
    impl_->sessions.close();
    impl_->databasePending = false;
}

bool Connection::connected() const noexcept {
    return impl_->sessions.isOpen();
}

int Connection::serverMajorVersion() const {
    SQLWCHAR version[64] = {};
    SQLSMALLINT bytes = 0;
    if (!SQL_SUCCEEDED(SQLGetInfoW(impl_->sessions.forReading(), SQL_DBMS_VER, version,
                                   sizeof version, &bytes)))
        return 0;
    int major = 0;
    for (std::size_t i = 0; i < std::size(version) && version[i] >= u'0' && version[i] <= u'9'; ++i)
        major = major * 10 + (version[i] - u'0');
    return major;
}

} // namespace quillmark::data
