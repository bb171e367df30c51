#include "SignInFailure.h"

#include "KerberosCheck.h"
#include "data/DataError.h"

#include <set>

namespace quillmark::data {

namespace {

// The connect call's diagnostics: the server's error numbers, and whether the server was reached at
// all (SQLSTATE 08S01, a communication link failure: no sign-in was tried).
struct Outcome {
    std::set<long> numbers;
    bool unreachable = false;
};
Outcome outcome(SQLHDBC dbc) {
    Outcome result;
    for (SQLSMALLINT record = 1;; ++record) {
        const auto d = odbc::diagnosticRecord(SQL_HANDLE_DBC, dbc, record);
        if (!d)
            break;
        result.numbers.insert(d->nativeError);
        result.unreachable |= d->sqlState == u"08S01";
    }
    return result;
}

// "user@REALM" as the server's login name: "REALM\user".
std::string windowsLogin(const std::string& principal) {
    const auto at = principal.rfind('@');
    return at == std::string::npos ? principal
                                   : principal.substr(at + 1) + "\\" + principal.substr(0, at);
}

// What went wrong with Kerberos, for the user; empty when Kerberos was not what failed.
std::string explanation(const ConnectionSettings& settings, const std::set<long>& server) {
    const std::string service = kerberosServiceName(parseServerName(settings.server));
    const KerberosState state = checkKerberos(service);
    using Kind = KerberosState::Kind;
    switch (state.kind) {
    case Kind::Unknown:
        return {};
    case Kind::NoTicket:
        return "Windows authentication signs you in with a Kerberos ticket, and you have none. Get "
               "one "
               "with kinit (for example: kinit yourname@YOUR.REALM), then " +
               settings.retryAdvice + ".";
    case Kind::Expired:
        if (state.principal.empty())
            return "Your Kerberos ticket has expired. Renew it with kinit, then " +
                   settings.retryAdvice + ".";
        return "Your Kerberos ticket for " + state.principal +
               " has expired. Renew it with kinit " + state.principal + ", then " +
               settings.retryAdvice + ".";
    case Kind::NoServiceTicket:
        return "Kerberos gives no ticket for the server's service name " + service + " (" +
               state.detail +
               "). Type the server by the DNS name it is registered under, with its port, or ask "
               "its "
               "administrator to register that service name.";
    case Kind::Ready:
        if (server.count(18452))
            return "The server could not verify your Kerberos ticket for " + service +
                   ": its key for that service name does not match the one your realm issued the "
                   "ticket "
                   "with. Its administrator must renew the server's keytab; then kdestroy and "
                   "kinit get "
                   "you a fresh ticket.";
        if (server.count(18456))
            return "Kerberos signed you in as " + state.principal +
                   ", but the server grants no login to " + windowsLogin(state.principal) +
                   ". Ask its administrator for one, or use SQL authentication.";
        return {};
    }
    return {};
}

} // namespace

// FreeTDS's "Adaptive Server connection failed": all it says when it turns away a server that
// offers no encryption although the whole session was asked to be encrypted.
constexpr long kFreeTdsConnectionFailed = 20002;

void checkSignIn(SQLRETURN ret, SQLHDBC dbc, const ConnectionSettings& settings) {
    if (!SQL_SUCCEEDED(ret) && settings.options.requireEncryption &&
        outcome(dbc).numbers.count(kFreeTdsConnectionFailed)) {
        try {
            odbc::check(ret, SQL_HANDLE_DBC, dbc);
        } catch (const DataError& e) {
            throw DataError("The whole session was to be encrypted, and no encrypted session "
                            "could be set up: the server may offer no encryption (it has no "
                            "certificate), or the encrypted handshake failed.\r\n" +
                                std::string(e.what()),
                            e.sqlState(), e.nativeError());
        }
    }
    if (SQL_SUCCEEDED(ret) || settings.authentication != Authentication::Windows) {
        odbc::check(ret, SQL_HANDLE_DBC, dbc);
        return;
    }
    const Outcome server = outcome(dbc);
    try {
        odbc::check(ret, SQL_HANDLE_DBC, dbc);
    } catch (const DataError& e) {
        const std::string words =
            server.unreachable ? std::string() : explanation(settings, server.numbers);
        if (words.empty())
            throw;
        throw DataError(words + "\r\n" + e.what(), e.sqlState(), e.nativeError());
    }
}

} // namespace quillmark::data
