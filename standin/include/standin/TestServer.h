#pragma once

#include "standin/Server.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace standin {

// FreeTDS's ODBC driver to a stand-in on 127.0.0.1:<port>: the part before the login, each keyword
// ending in ";".
inline std::string freeTdsServer(std::uint16_t port, const std::string& tdsVersion = "7.4") {
    return "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" + std::to_string(port) +
           ";TDS_Version=" + tdsVersion + ";";
}

// A keyword's value as FreeTDS's driver reads it back unchanged: braced, or bare when it holds "}"
// (FreeTDS ends a braced value at its first "}" and has no escape for it). A value holding "}" and
// ";", or beginning with "{", cannot be given.
inline std::string freeTdsValue(const std::string& value) {
    if (value.find('}') == std::string::npos)
        return "{" + value + "}";
    if (value.find(';') != std::string::npos || value.starts_with('{'))
        throw std::invalid_argument("FreeTDS cannot be given the value \"" + value + "\"");
    return value;
}

// The one connection string of the tests for a login to a stand-in on 127.0.0.1:<port>; keywords
// may be added after it, each ending in ";".
inline std::string freeTdsConnectionString(std::uint16_t port, const std::string& login,
                                           const std::string& password, const std::string& database,
                                           const std::string& tdsVersion = "7.4") {
    return freeTdsServer(port, tdsVersion) + "UID=" + freeTdsValue(login) +
           ";PWD=" + freeTdsValue(password) + ";DATABASE=" + freeTdsValue(database) + ";";
}

// A started stand-in with one login and one database, for tests that want a SQL Server:
//
//   standin::TestServer db;                       // listening on 127.0.0.1:<db.port()>
//   SQLDriverConnect(..., db.connectionString())  // through unixODBC and FreeTDS
//
// The server stops when the object goes out of scope.
class TestServer {
  public:
    static constexpr const char* kLogin = "quill";
    static constexpr const char* kPassword = "Stand-in-Pw1";
    static constexpr const char* kDatabase = "quilldb";

    static Config defaultConfig() {
        Config c;
        c.logins.push_back({kLogin, kPassword});
        c.databases = {kDatabase, "master"};
        return c;
    }

    explicit TestServer(Config config = defaultConfig()) : server_(std::move(config)) {
        server_.start();
    }

    Server& server() { return server_; }
    const Server& server() const { return server_; }
    std::uint16_t port() const { return server_.port(); }
    // "127.0.0.1,<port>": the server name as a user would type it.
    std::string serverName() const { return "127.0.0.1," + std::to_string(port()); }

    std::string connectionString(const std::string& login = kLogin,
                                 const std::string& password = kPassword,
                                 const std::string& database = kDatabase,
                                 const std::string& tdsVersion = "7.4") const {
        return freeTdsConnectionString(port(), login, password, database, tdsVersion);
    }

  private:
    Server server_;
};

} // namespace standin
