#include "Session.h"

#include "ConnectionFailure.h"
#include "DriverCall.h"
#include "DriverList.h"
#include "SignInFailure.h"
#include "Wipe.h"
#include "data/DataError.h"
#include "text/AsciiText.h"

#include <memory>

namespace quillmark::data {

namespace {

// SQL Server cuts the large values a SELECT returns (the (max) types, text, ntext, image) to the
// session's TEXTSIZE. Microsoft's drivers lift it on connect; FreeTDS leaves the server's default
// of 4096 bytes, which would narrow and write back only the start of every longer value. The lock
// time-out, when one is asked for, goes in the same round trip.
void setUpSession(SQLHDBC dbc, const SessionOptions& options) {
    odbc::StmtHandle stmt(odbc::allocate(SQL_HANDLE_STMT, dbc, SQL_HANDLE_DBC));
    std::u16string text = u"SET TEXTSIZE 2147483647";
    if (options.lockTimeoutMilliseconds)
        text +=
            u"; SET LOCK_TIMEOUT " + text::widen(std::to_string(*options.lockTimeoutMilliseconds));
    const SQLRETURN ret = onServer(stmt, [&] {
        return SQLExecDirectW(stmt.get(), odbc::wide(text), static_cast<SQLINTEGER>(text.size()));
    });
    if (ret != SQL_NO_DATA)
        odbc::check(ret, SQL_HANDLE_STMT, stmt.get());
}

} // namespace

Session::Session(const ConnectionSettings& settings) {
    const auto driver = chooseDriver(installedDrivers());
    if (!driver)
        throw DataError("Required provider is not installed");
    // The call owns its connection string: a connect given up at Stop still reads it. Wiped once
    // the last owner lets go.
    const std::shared_ptr<std::u16string> text(
        new std::u16string(connectionString(*driver, settings)), [](std::u16string* t) {
            wipe(*t);
            delete t;
        });

    odbc::DbcHandle dbc(odbc::allocate(SQL_HANDLE_DBC, odbc::environment(), SQL_HANDLE_ENV));
    const SQLULEN loginTimeout = settings.options.loginTimeoutSeconds;
    SQLSetConnectAttrW(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(loginTimeout), 0);
    SQLSetConnectAttrW(dbc.get(), SQL_ATTR_AUTOCOMMIT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_AUTOCOMMIT_ON)), 0);
    SQLRETURN ret = SQL_ERROR;
    try {
        ret = onServer(
            dbc.get(),
            [handle = dbc.get(), text] {
                return SQLDriverConnectW(handle, nullptr, odbc::wide(*text),
                                         static_cast<SQLSMALLINT>(text->size()), nullptr, 0,
                                         nullptr, SQL_DRIVER_NOPROMPT);
            },
            SQL_HANDLE_DBC);
    } catch (const Cancelled&) {
        dbc.release(); // given up while the driver is still inside the connect
        throw;
    }
    throwIfUnreached(ret, dbc.get(), *driver, settings, loginTimeout);
    checkSignIn(ret, dbc.get(), settings);
    dbc_ = std::move(dbc);
    try {
        setUpSession(dbc_.get(), settings.options);
    } catch (const ServerDidNotAnswer&) {
        abandon();
        throw;
    } catch (...) {
        close(); // a constructor that throws runs no destructor
        throw;
    }
}

Session& Session::operator=(Session&& other) noexcept {
    if (this != &other) {
        close();
        dbc_ = std::move(other.dbc_);
    }
    return *this;
}

bool Session::isDead() const noexcept {
    SQLUINTEGER dead = SQL_CD_FALSE;
    return isOpen() &&
           SQL_SUCCEEDED(
               SQLGetConnectAttrW(dbc_.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
           dead == SQL_CD_TRUE;
}

void Session::close() noexcept {
    if (dbc_)
        SQLDisconnect(dbc_.get());
    dbc_.reset();
}

} // namespace quillmark::data
