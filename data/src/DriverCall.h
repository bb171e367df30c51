#pragma once

#include "InFlight.h"
#include "Odbc.h"
#include "data/ServerWait.h"

#include <functional>

namespace quillmark::data {

// Runs `call` on the helper thread of the WaitingOnServer of this thread, if there is one.
SQLRETURN callOnServer(SQLHANDLE handle, SQLSMALLINT handleType, std::function<SQLRETURN()> call);

// Whether this thread's calls that may wait are handed to a helper thread, each at the cost of a
// thread switch or two.
bool callsHandedOver() noexcept;

// Every driver call that may wait on the server (connecting, preparing, executing, fetching, the
// further results) goes through here, with the handle it runs on, so that how the program waits
// for the server is decided in this one place. Only a statement can be cancelled, by the window's
// Stop (through the helper) or by another thread (cancelStatementsInFlight).
template <class Call>
SQLRETURN onServer(SQLHANDLE handle, Call&& call, SQLSMALLINT handleType = SQL_HANDLE_STMT) {
    const InFlight waiting(handle);
    return callOnServer(handle, handleType, std::function<SQLRETURN()>(std::forward<Call>(call)));
}

// The same for a call on a handle that `owner` holds: when the server is given up (see
// ServerDidNotAnswer), the owner lets go of the handle without freeing it.
template <class Call> SQLRETURN onServer(odbc::StmtHandle& owner, Call&& call) {
    try {
        return onServer(owner.get(), std::forward<Call>(call));
    } catch (const ServerDidNotAnswer&) {
        owner.release();
        throw;
    }
}

// A call that FreeTDS answers from what it already holds, made on the calling thread: a value of
// the fetched row (the driver reads a row whole when it fetches it). Handing it to the helper
// would cost two thread wake-ups for a copy.
template <class Call> SQLRETURN onDriver(SQLHANDLE /*handle*/, Call&& call) {
    return std::forward<Call>(call)();
}

} // namespace quillmark::data
