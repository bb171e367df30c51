#pragma once
// What a user is told when a connection cannot be made or is lost: in SQL Server users' words,
// naming what was tried, with the driver's own text after it.

#include "ConnectionString.h"
#include "Odbc.h"
#include "Sessions.h"
#include "data/DataError.h"
#include "data/ServerWait.h"

#include <string>
#include <utility>
#include <vector>

namespace quillmark::data {

// After a connect call of `dbc` to the server in `settings` through `driver`: if it failed without
// reaching a server, throws DataError led by a sentence that names the host and the port or
// instance the connection string had and what to check; the driver's text follows. Any other
// outcome is left to the caller.
void throwIfUnreached(SQLRETURN ret, SQLHDBC dbc, const std::u16string& driver,
                      const ConnectionSettings& settings, unsigned long loginTimeoutSeconds);

// How a failed connect went, from the SQLSTATEs of its diagnostic records.
enum class Unreached { No, NotAccessible, TimedOut, NameUnknown };
// `states` in record order. A broken or timed-out link anywhere (08S01, HYT00, HYT01) means no
// server was reached; FreeTDS's general 08001 ("Unable to connect to data source") alone does not
// (it also ends a refused Kerberos sign-in), unless the host's name resolves to no address.
// `nameResolves` is asked only where it decides.
template <typename Resolves>
Unreached classifyConnectFailure(const std::vector<std::string>& states, Resolves&& nameResolves) {
    if (states.empty())
        return Unreached::No;
    const std::string& first = states.front();
    const bool candidate =
        first == "08001" || first == "08S01" || first == "HYT00" || first == "HYT01";
    if (!candidate)
        return Unreached::No;
    bool linkFailed = false;
    for (const std::string& state : states)
        linkFailed |= state == "08S01" || state == "HYT00" || state == "HYT01";
    if (!nameResolves())
        return Unreached::NameUnknown;
    if (!linkFailed)
        return Unreached::No;
    return first == "HYT00" || first == "HYT01" ? Unreached::TimedOut : Unreached::NotAccessible;
}

// The sentence that leads such a failure's message (empty for Unreached::No).
std::string unreachedServer(Unreached how, const ServerName& tried,
                            unsigned long loginTimeoutSeconds);

// Whether `sqlState` is one of a link that broke (08S01 and its kin).
bool isLostLinkState(const std::string& sqlState);

// `error` with the sentence that the connection to the server was lost in front (once).
DataError lostLink(const DataError& error);

// Runs `work` on `sessions`; a DataError it raises because a session was lost says so first. A
// server given up gives up the sessions.
template <typename Work> decltype(auto) whileConnected(Sessions& sessions, Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const ServerDidNotAnswer&) {
        sessions.abandon();
        throw;
    } catch (const DataError& error) {
        if (sessions.anyDead())
            throw lostLink(error);
        throw;
    }
}

} // namespace quillmark::data
