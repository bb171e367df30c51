#pragma once

#include "ConnectionString.h"
#include "Odbc.h"

namespace quillmark::data {

// Throws DataError unless the connect call succeeded. A failed Windows authentication outside
// Windows (Kerberos) says first, in words a user can act on, what went wrong; the driver's own
// text follows.
void checkSignIn(SQLRETURN ret, SQLHDBC dbc, const ConnectionSettings& settings);

} // namespace quillmark::data
