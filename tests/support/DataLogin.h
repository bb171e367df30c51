#pragma once
// The data layer's connection set for a login on a stand-in, in the order a Start sets it.

#include "data/Connection.h"
#include "standin/TestServer.h"

#include <string>

namespace testsupport {

// The tests' names and passwords are ASCII.
inline std::u16string u16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// The server and the database (empty: the login's default), then the authentication, and the login
// and password only for a SQL Server login. Setting the authentication closes an open session.
inline void
setLogin(quillmark::data::Connection& connection, const std::string& server,
         const std::string& database, const std::string& login, const std::string& password,
         quillmark::data::Authentication authentication = quillmark::data::Authentication::Server) {
    connection.setServer(u16(server));
    connection.setDatabase(u16(database));
    connection.setAuthentication(authentication);
    if (authentication == quillmark::data::Authentication::Server) {
        connection.setUsername(u16(login));
        connection.setPassword(u16(password));
    }
}

// The stand-in's own SQL Server login.
inline void setLogin(quillmark::data::Connection& connection, const standin::TestServer& db,
                     const std::string& database = standin::TestServer::kDatabase) {
    setLogin(connection, db.serverName(), database, standin::TestServer::kLogin,
             standin::TestServer::kPassword);
}

} // namespace testsupport
