#include "data/Connection.h"

namespace quillmark::data {

struct Connection::Impl {
    std::u16string server, database, username, password;
    Authentication authentication = Authentication::Windows;
    bool open = false;
};

Connection::Connection() : impl_(std::make_unique<Impl>()) {}
Connection::~Connection() = default;

void Connection::setServer(const std::u16string& server) { impl_->server = server; }
void Connection::setDatabase(const std::u16string& database) { impl_->database = database; }
void Connection::setUsername(const std::u16string& username) { impl_->username = username; }
void Connection::setPassword(const std::u16string& password) { impl_->password = password; }
void Connection::setAuthentication(Authentication authentication) {
    impl_->authentication = authentication;
}

void Connection::connect() { throw DataError("not implemented yet"); }
void Connection::disconnect() noexcept { impl_->open = false; }
bool Connection::connected() const noexcept { return impl_->open; }

} // namespace quillmark::data
