#pragma once

#include "ConnectionString.h"
#include "Sessions.h"
#include "data/Connection.h"

namespace quillmark::data {

struct Connection::Impl {
    ConnectionSettings settings;
    bool databasePending = false; // a new database for the open session, applied by connect()
    Sessions sessions{settings};

    void connect();
};

} // namespace quillmark::data
