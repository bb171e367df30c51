#pragma once

#include "Executor.h"
#include "ServerState.h"
#include "SqlError.h"

#include <cstddef>

namespace standin {

// Undoes the session's changes recorded after the first `mark`, newest first: a failed
// statement's own (a statement is all or nothing), or with 0 the whole transaction's.
void rollbackTo(SessionState& session, std::size_t mark);

// Ends the session's transaction: its changes kept (once the commit's cost is paid, locks still
// held) or undone; then every lock of the session is released.
void endTransaction(const ServerState& server, SessionState& session, bool commit);

// Errors SQL Server raises while compiling a statement: SET XACT_ABORT ON does not roll the
// transaction back for them.
bool isCompileError(const SqlError& e);

} // namespace standin
