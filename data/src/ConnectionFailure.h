#pragma once
// What a user is told when a connection cannot be made or is lost: in SQL Server users' words,
// naming what was tried, with the driver's own text after it.

#include "ConnectionString.h"
#include "Odbc.h"
#include "data/Connection.h"
#include "data/DataError.h"

#include <string>
#include <utility>

namespace quillmark::data {

// After a connect call of `dbc` to the server in `settings` through `driver`: if it failed without
// reaching a server that answered (08001, 08S01, HYT00 or HYT01 first), throws DataError led by a
// sentence that names the host and the port or instance the connection string had, and whether
// the name resolves at all; the driver's text follows. Any other outcome is left to the caller.
void throwIfUnreached(SQLRETURN ret, SQLHDBC dbc, const std::u16string& driver,
                      const ConnectionSettings& settings, unsigned long loginTimeoutSeconds);

// Whether a connect that failed with `sqlState` first never reached a server that answered.
bool isUnreachedState(const std::string& sqlState);

// The sentence that leads such a failure's message.
std::string unreachedServer(const std::string& sqlState, const ServerName& tried, bool nameResolves,
                            unsigned long loginTimeoutSeconds);

// Whether `sqlState` is one of a link that broke (08S01 and its kin).
bool isLostLinkState(const std::string& sqlState);

// `error` with the sentence that the connection to the server was lost in front (once).
DataError lostLink(const DataError& error);

// Whether a session of `connection` is open and its driver finds it dead.
bool hasDeadSession(const Connection::Impl& connection) noexcept;

// Runs `work` on the sessions of `connection`; a DataError it raises because a session was lost
// says so first.
template <typename Work> decltype(auto) whileConnected(Connection::Impl& connection, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const DataError& error) {
        if (hasDeadSession(connection))
            throw lostLink(error);
        throw;
    }
}

} // namespace quillmark::data
