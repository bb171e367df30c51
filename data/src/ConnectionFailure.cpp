#include "ConnectionFailure.h"

#include "HostLookup.h"
#include "text/Utf8.h"

namespace quillmark::data {

namespace {

constexpr std::string_view kLost = "The connection to the server was lost.";

std::string quoted(const std::u16string& text) {
    return "\"" + text::toUtf8(text) + "\"";
}

bool isNumericAddress(std::u16string_view host) {
    return !host.empty() && (host.find_first_not_of(u"0123456789.") == std::u16string_view::npos ||
                             host.find(u':') != std::u16string_view::npos);
}

// The SQLSTATE of every diagnostic record of `dbc`, in order.
std::vector<std::string> sqlStates(SQLHDBC dbc) {
    std::vector<std::string> states;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        if (!SQL_SUCCEEDED(SQLGetDiagFieldW(SQL_HANDLE_DBC, dbc, record, SQL_DIAG_SQLSTATE, state,
                                            sizeof state, nullptr)))
            return states;
        states.push_back(
            text::toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(state), 5)));
    }
}

} // namespace

std::string unreachedServer(Unreached how, const ServerName& tried,
                            unsigned long loginTimeoutSeconds) {
    if (how == Unreached::No)
        return {};
    if (how == Unreached::NameUnknown)
        return "The server " + quoted(tried.host) +
               " was not found: no address is known for that name. Check that the server name is "
               "correct.";

    const bool instance = !tried.instance.empty() && tried.port.empty();
    const std::string what =
        instance ? "The instance " + quoted(tried.instance) + " on the server " + quoted(tried.host)
                 : "The server " + quoted(tried.host);
    const std::string where =
        tried.port.empty() ? std::string() : " on port " + text::toUtf8(tried.port);
    const std::string check =
        instance ? " Check that the server and instance names are correct, that SQL Server and the "
                   "SQL Server Browser service are running and that the server accepts TCP/IP "
                   "connections."
        : tried.port.empty()
            ? " Check that the name is correct, that SQL Server is running and that it accepts "
              "TCP/IP connections."
            : " Check that the name and the port are correct, that SQL Server is running and that "
              "it accepts TCP/IP connections on that port.";
    if (how == Unreached::TimedOut)
        return what + " did not answer the login" + where + " within " +
               std::to_string(loginTimeoutSeconds) + " seconds." + check;
    return what + " was not found or was not accessible" + where + "." + check;
}

void throwIfUnreached(SQLRETURN ret, SQLHDBC dbc, const std::u16string& driver,
                      const ConnectionSettings& settings, unsigned long loginTimeoutSeconds) {
    if (SQL_SUCCEEDED(ret) || ret == SQL_INVALID_HANDLE)
        return;
    const ServerName tried = serverForDriver(driver, parseServerName(settings.server));
    // Looked up here, since drivers tell a name that does not resolve in words of their own, or
    // not at all.
    const Unreached how = classifyConnectFailure(sqlStates(dbc), [&] {
        return tried.host == u"(local)" || isNumericAddress(tried.host) ||
               !hostDoesNotResolve(text::toUtf8(tried.host));
    });
    if (how == Unreached::No)
        return;
    odbc::Diagnostics d = odbc::diagnostics(SQL_HANDLE_DBC, dbc);
    throw DataError(unreachedServer(how, tried, loginTimeoutSeconds) + "\r\n" + d.message,
                    d.sqlState, d.nativeError);
}

bool isLostLinkState(const std::string& sqlState) {
    return sqlState == "08S01" || sqlState == "08007" || sqlState == "08003";
}

bool leavesOutcomeUnknown(const DataError& error) noexcept {
    return isLostLinkState(error.sqlState()) || error.sqlState() == "HY008" ||
           std::string_view(error.what()).starts_with(kLost);
}

DataError lostLink(const DataError& error) {
    const std::string text = error.what();
    if (text.starts_with(kLost))
        return error;
    return DataError(std::string(kLost) + "\r\n" + text, error.sqlState(), error.nativeError());
}

} // namespace quillmark::data
