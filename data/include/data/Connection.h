#pragma once

#include "data/DataError.h"

#include <memory>
#include <optional>
#include <string>

namespace quillmark::data {

enum class Authentication { Windows, Server };

// How a session is opened and how long its statements wait, beyond the server and the login. The
// window keeps the defaults.
struct SessionOptions {
    unsigned loginTimeoutSeconds = 15;
    // SET LOCK_TIMEOUT on every session: how long a statement waits for a lock another session
    // holds before the server ends it with error 1222 (-1 for ever, 0 not at all). Unset: the
    // server's default, which waits for ever.
    std::optional<long> lockTimeoutMilliseconds;
    // The whole session encrypted, or no session at all.
    bool requireEncryption = false;
    // Accept the server's certificate unchecked, where the driver would check it.
    bool trustServerCertificate = false;

    bool operator==(const SessionOptions&) const = default;
};

// One SQL Server connection through ODBC. Setting a value that differs from the current one closes
// an open connection (the database excepted, which an open connection switches to); the next
// connect() uses the new values.
class Connection {
  public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Empty, "(local)" and "." mean the local default server; also "host", "host\instance",
    // "host,port".
    void setServer(const std::u16string& server);
    void setDatabase(const std::u16string& database);
    void setUsername(const std::u16string& username);
    void setPassword(const std::u16string& password);
    // Every assignment closes an open connection, also of an unchanged value.
    void setAuthentication(Authentication authentication);
    // A change closes an open connection.
    void setSessionOptions(const SessionOptions& options);
    // How advice on a failed sign-in says to try again; "press Start again" unless set.
    void setRetryAdvice(const std::string& words);

    // Opens the session; does nothing when it is open. Throws DataError.
    void connect();
    void disconnect() noexcept;
    bool connected() const noexcept;
    // The server's major version as the driver reports it (SQL_DBMS_VER "13.00.1601": 13 for SQL
    // Server 2016, 11 for 2012); 0 where it tells none. Throws UsageError when not connected.
    int serverMajorVersion() const;

  private:
    // The query and the statement run on the sessions this connection hands out.
    friend class Query;
    friend class Statement;
    friend class BatchUpdate;
    friend class KeyLookup;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quillmark::data
