#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct Login {
    std::string name;
    std::string password;
};

// What the server answers in PRELOGIN about encryption, as SQL Server's setting would have it.
enum class Encryption {
    NotSupported, // no certificate: everything in plain text
    LoginOnly,    // ENCRYPT_OFF: the login is encrypted, the rest of the session is not (unless the
                  // client asks)
    On,           // ENCRYPT_ON: the whole session is encrypted
    Required,     // ENCRYPT_REQ: the whole session; a client that cannot encrypt is turned away
};

// Server time that a real engine spends and the stand-in does not, so that a benchmark on loopback
// shows a real engine's shape: what a statement costs against a commit, and a call's parameters
// costing more than their number (a batch size then has an optimum). The server sleeps it, without
// holding a core; other sessions go on. All 0 by default.
struct Costs {
    std::chrono::microseconds statement{0}; // each statement run
    std::chrono::microseconds commit{0};    // each commit of a change (the log flush), locks held
    // A procedure call of n parameters costs n * parameter + n * n * parameterGrowth.
    std::chrono::nanoseconds parameter{0};
    std::chrono::nanoseconds parameterGrowth{0};
};

// Costs that give loopback the shape of a real T-SQL engine measured through FreeTDS (one session
// wrote 10,000-11,500 rows/s with one UPDATE ... FROM (VALUES ...) and one commit a batch, best
// near 100-200 rows): 0.3 ms a statement, 0.5 ms a commit, 33 us a parameter and 16 ns more per
// parameter for each parameter of the call. One session's optimum is then about 110 rows a batch.
inline Costs engineLikeCosts() {
    using namespace std::chrono_literals;
    return {300us, 500us, 33000ns, 16ns};
}

// What a stand-in server knows before the first client arrives.
struct Config {
    std::vector<Login> logins;
    // Databases that exist; the first is the default of a login that names none.
    std::vector<std::string> databases{"master"};
    std::string serverName = "STANDIN";
    // Port on 127.0.0.1; 0 lets the system choose a free one.
    std::uint16_t port = 0;
    // SQL Server's default is to wait for a lock for ever (-1); tests set a bound.
    std::chrono::milliseconds lockTimeout{-1};
    // Rows per data page: the unit of locking.
    int rowsPerPage = 4;
    // Send buffer of each accepted socket in bytes (0: the system's default). Small values make a
    // client that stops reading block the server's sending sooner.
    int sendBufferBytes = 0;
    // Bytes of a large value (the (max) types, text, ntext, image) that a SELECT returns to a
    // session that has not set TEXTSIZE, or has set it to 0: SQL Server's default is 4096. 0 sends
    // them whole.
    std::int64_t defaultTextSize = 4096;
    // Logins may have an empty password. Only the demo server (standin-server --demo) sets this;
    // any other server refuses to start with such a login, so an empty password is never let in by
    // an oversight.
    bool acceptEmptyPasswords = false;
    // Windows logins granted, as REALM\user: a client that signs in with integrated security is
    // accepted when its Kerberos principal user@REALM verifies against the keytab in KRB5_KTNAME.
    std::vector<std::string> windowsLogins;
    // Encryption offered, with the certificate and key (PEM files) the TLS handshake presents.
    Encryption encryption = Encryption::NotSupported;
    std::string certificateFile;
    std::string keyFile;
    Costs costs;
    // The product's major version the login answer reports (15: SQL Server 2019); a lower one
    // lets a test see what a client does with an older server.
    int productMajorVersion = 15;
};

} // namespace standin
