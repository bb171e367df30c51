#pragma once

#include <vector>

#include "ConnectionString.h"
#include "Odbc.h"
#include "data/Connection.h"

namespace quillmark::data {

// Something that holds statement handles on the connection's sessions and must let go of them
// before a session closes.
class SessionUser {
public:
    virtual void releaseHandles() noexcept = 0;

protected:
    ~SessionUser() = default;
};

struct Connection::Impl {
    ConnectionSettings settings;
    bool databasePending = false; // a new database for the open session, applied by connect()

    odbc::DbcHandle main;
    bool mainConnected = false;
    // Only while a query reads a default result set on the main session: the writes go here.
    odbc::DbcHandle second;
    bool secondConnected = false;
    bool mainBusy = false;

    std::vector<SessionUser*> users;

    void connect();
    void disconnect() noexcept;
    void closeSecond() noexcept;

    // The session on which statements run now: the main one, unless a default result set holds it.
    SQLHDBC sessionForWrites();
    SQLHDBC mainSession() const noexcept { return main.get(); }

    void attach(SessionUser* user) { users.push_back(user); }
    void detach(SessionUser* user) noexcept;

private:
    odbc::DbcHandle open(const ConnectionSettings& settings);
};

} // namespace quillmark::data
