#pragma once

#include "data/Connection.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::data {

// Which of the installed ODBC drivers speaks to SQL Server: the newest "ODBC Driver NN for SQL
// Server", else "FreeTDS", else Windows' own "SQL Server". None: nothing.
std::optional<std::u16string> chooseDriver(const std::vector<std::u16string>& installed);

// A server name as SQL Server users type it: "", "(local)" or "." for the local default server,
// "host", "host\instance", "host,port" (and "host\instance,port").
struct ServerName {
    std::u16string host;     // empty for the local machine
    std::u16string instance; // empty for the default instance
    std::u16string port;     // empty when not given
};
ServerName parseServerName(std::u16string_view server);

// The server as the connection string for `driver` names it. FreeTDS knows no "(local)" (the local
// machine is 127.0.0.1) and takes either an instance or a port (1433 when neither is given); the
// other drivers take the name as typed.
ServerName serverForDriver(std::u16string_view driver, const ServerName& typed);

// An ODBC connection string value in braces, every "}" doubled, so that nothing in it can end the
// value or start another keyword.
std::u16string braced(std::u16string_view value);

// The same for FreeTDS, whose parser (1.3 and older) knows no doubled "}": a braced value ends at
// the first "}" before a ";". A value without "}" goes in braces, one with "}" but no ";" goes
// bare (it ends at the next ";"); one with both can't be given to it safely and throws DataError,
// naming `what`.
std::u16string freeTdsValue(std::u16string_view value, const char* what);

struct ConnectionSettings {
    std::u16string server;
    std::u16string database;
    Authentication authentication = Authentication::Windows;
    std::u16string username;
    std::u16string password;
    SessionOptions options;
    // How advice on a failed sign-in ends: what the user does to try again.
    std::string retryAdvice = "press Start again";
};

// The DSN-less connection string for `driver`, every value escaped for that driver and ended by
// ";". It holds the password: keep it no longer than the connect call.
std::u16string connectionString(const std::u16string& driver, const ConnectionSettings& settings);

} // namespace quillmark::data
