#pragma once

#include "Odbc.h"

namespace quillmark::data {

// Every driver call that may wait on the server (connecting, executing, fetching, reading and
// sending values) goes through here, with the handle it runs on, so that how the program waits
// for the server is decided in this one place.
template <class Call> SQLRETURN onServer(SQLHANDLE handle, Call&& call) {
    (void)handle;
    return call();
}

} // namespace quillmark::data
