#pragma once

#include "InFlight.h"
#include "Odbc.h"

#include <functional>

namespace quillmark::data {

// Runs `call` on the helper thread of the WaitingOnServer of this thread, if there is one.
SQLRETURN callOnServer(SQLHANDLE handle, SQLSMALLINT handleType,
                       const std::function<SQLRETURN()>& call);

// Every driver call that may wait on the server (connecting, executing, fetching, reading and
// sending values) goes through here, with the handle it runs on, so that how the program waits
// for the server is decided in this one place. Only a statement can be cancelled, by the window's
// Stop (through the helper) or by another thread (cancelStatementsInFlight).
template <class Call>
SQLRETURN onServer(SQLHANDLE handle, Call&& call, SQLSMALLINT handleType = SQL_HANDLE_STMT) {
    const InFlight waiting(handle);
    return callOnServer(handle, handleType, std::function<SQLRETURN()>(std::forward<Call>(call)));
}

} // namespace quillmark::data
