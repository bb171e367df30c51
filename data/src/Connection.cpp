#include "data/Connection.h"

#include <algorithm>
#include <cstring>

#include "ConnectionFailure.h"
#include "ConnectionImpl.h"
#include "DriverList.h"
#include "SignInFailure.h"

namespace quillmark::data {

namespace {

constexpr SQLULEN kLoginTimeoutSeconds = 15;

std::u16string_view trimmed(std::u16string_view text) {
    const auto first = text.find_first_not_of(u" \t");
    if (first == std::u16string_view::npos)
        return {};
    const auto last = text.find_last_not_of(u" \t");
    return text.substr(first, last - first + 1);
}

// Overwrites the text before it is freed, so a password doesn't linger in freed memory.
void wipe(std::u16string& text) noexcept {
    volatile char16_t* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i)
        p[i] = 0;
    text.clear();
}

// SQL Server cuts the large values a SELECT returns (the (max) types, text, ntext, image) to the
// session's TEXTSIZE. Microsoft's drivers lift it on connect; FreeTDS leaves the server's default
// of 4096 bytes, which would narrow and write back only the start of every longer value.
void sendLargeValuesWhole(SQLHDBC dbc) {
    odbc::StmtHandle stmt(odbc::allocate(SQL_HANDLE_STMT, dbc, SQL_HANDLE_DBC));
    std::u16string text = u"SET TEXTSIZE 2147483647";
    const SQLRETURN ret = SQLExecDirectW(stmt.get(), odbc::wide(text), static_cast<SQLINTEGER>(text.size()));
    if (ret != SQL_NO_DATA)
        odbc::check(ret, SQL_HANDLE_STMT, stmt.get());
}

} // namespace

odbc::DbcHandle Connection::Impl::open(const ConnectionSettings& s) {
    const auto driver = chooseDriver(installedDrivers());
    if (!driver)
        throw DataError("Required provider is not installed");
    std::u16string text = connectionString(*driver, s);

    odbc::DbcHandle dbc(odbc::allocate(SQL_HANDLE_DBC, odbc::environment(), SQL_HANDLE_ENV));
    SQLSetConnectAttrW(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);
    SQLSetConnectAttrW(dbc.get(), SQL_ATTR_AUTOCOMMIT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON)), 0);
    const SQLRETURN ret = SQLDriverConnectW(dbc.get(), nullptr, odbc::wide(text),
                                            static_cast<SQLSMALLINT>(text.size()), nullptr, 0,
                                            nullptr, SQL_DRIVER_NOPROMPT);
    wipe(text);
    throwIfUnreached(ret, dbc.get(), *driver, s, kLoginTimeoutSeconds);
    checkSignIn(ret, dbc.get(), s);
    try {
        sendLargeValuesWhole(dbc.get());
    } catch (...) {
        SQLDisconnect(dbc.get());
        throw;
    }
    return dbc;
}

void Connection::Impl::connect() {
    if (mainConnected) {
        SQLUINTEGER dead = SQL_CD_FALSE;
        if (SQL_SUCCEEDED(SQLGetConnectAttrW(main.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
            dead == SQL_CD_TRUE)
            disconnect();
    }
    if (!mainConnected) {
        main = open(settings);
        mainConnected = true;
        databasePending = false;
        return;
    }
    if (databasePending) {
        if (trimmed(settings.database).empty()) {
            // No database named: a new session starts in the login's default database.
            disconnect();
            connect();
            return;
        }
        for (SessionUser* user : users)
            user->releaseHandles();
        closeSecond();
        std::u16string database(trimmed(settings.database));
        odbc::check(SQLSetConnectAttrW(main.get(), SQL_ATTR_CURRENT_CATALOG, odbc::wide(database),
                                       static_cast<SQLINTEGER>(database.size() * sizeof(SQLWCHAR))),
                    SQL_HANDLE_DBC, main.get());
        databasePending = false;
    }
}

void Connection::Impl::closeSecond() noexcept {
    if (secondConnected)
        SQLDisconnect(second.get());
    secondConnected = false;
    second.reset();
}

void Connection::Impl::disconnect() noexcept {
    for (SessionUser* user : users)
        user->releaseHandles();
    closeSecond();
    if (mainConnected)
        SQLDisconnect(main.get());
    mainConnected = false;
    mainBusy = false;
    databasePending = false;
    main.reset();
}

SQLHDBC Connection::Impl::sessionForWrites() {
    if (!mainConnected)
        throw DataError("Not connected to a server");
    if (!mainBusy)
        return main.get();
    if (!secondConnected) {
        second = open(settings);
        secondConnected = true;
    }
    return second.get();
}

void Connection::Impl::detach(SessionUser* user) noexcept {
    users.erase(std::remove(users.begin(), users.end(), user), users.end());
}

Connection::Connection() : impl_(std::make_unique<Impl>()) {}
Connection::~Connection() { impl_->disconnect(); }

void Connection::setServer(const std::u16string& server) {
    if (server != impl_->settings.server) {
        impl_->disconnect();
        impl_->settings.server = server;
    }
}

void Connection::setDatabase(const std::u16string& database) {
    if (trimmed(database) != trimmed(impl_->settings.database)) {
        impl_->settings.database = database;
        impl_->databasePending = impl_->mainConnected;
    }
}

void Connection::setUsername(const std::u16string& username) {
    if (username != impl_->settings.username) {
        impl_->disconnect();
        impl_->settings.username = username;
    }
}

void Connection::setPassword(const std::u16string& password) {
    if (password != impl_->settings.password) {
        impl_->disconnect();
        wipe(impl_->settings.password);
        impl_->settings.password = password;
    }
}

void Connection::setAuthentication(Authentication authentication) {
    impl_->disconnect();
    impl_->settings.authentication = authentication;
}

void Connection::connect() { impl_->connect(); }
void Connection::disconnect() noexcept { impl_->disconnect(); }
bool Connection::connected() const noexcept { return impl_->mainConnected; }

} // namespace quillmark::data
