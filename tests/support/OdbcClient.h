#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <sql.h>
#include <sqlext.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport::odbc {

// What the driver reported: the first diagnostic record's state, native error and text.
struct Error : std::runtime_error {
    Error(std::string state, SQLINTEGER native, std::string text)
        : std::runtime_error(text), state(std::move(state)), native(native), text(std::move(text)) {
    }
    std::string state;
    SQLINTEGER native;
    std::string text; // without the driver's "[FreeTDS][SQL Server]" prefix
};

// Throws Error with the handle's diagnostics unless rc is a success.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle);

// One diagnostic record as the driver gives it.
struct Diagnostic {
    std::string state;
    SQLINTEGER native;
    std::string text; // with the driver's "[FreeTDS][SQL Server]" prefix
};

// Every diagnostic record the handle holds, in order.
std::vector<Diagnostic> diagnostics(SQLSMALLINT type, SQLHANDLE handle);

// Connects and disconnects again: nothing when the connection was made, else every diagnostic
// record of the refusal.
std::optional<std::vector<Diagnostic>> connectionRefusal(const std::string& connectionString);

// A statement's text as the ODBC calls take it.
inline SQLCHAR* sqlText(const char* text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text));
}
inline SQLCHAR* sqlText(const std::string& text) {
    return sqlText(text.c_str());
}

class Environment {
  public:
    Environment();
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    SQLHENV handle() const { return h_; }

  private:
    SQLHENV h_ = SQL_NULL_HENV;
};

// One ODBC connection through the driver manager, for seeding and checking tables in tests.
class Connection {
  public:
    explicit Connection(const std::string& connectionString);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    SQLHDBC handle() const { return h_; }

    // Runs a batch and discards its results.
    void exec(const std::string& sql);
    // The same with the text in UTF-16, for text beyond ASCII.
    void exec(const std::u16string& sql);
    // Runs a query; each value as its bytes (SQL_C_BINARY), nullopt for NULL.
    std::vector<std::vector<std::optional<std::string>>> query(const std::string& sql);

  private:
    Environment env_;
    SQLHDBC h_ = SQL_NULL_HDBC;
};

class Statement {
  public:
    explicit Statement(const Connection& c);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    SQLHSTMT handle() const { return h_; }
    void check(SQLRETURN rc) const { odbc::check(rc, SQL_HANDLE_STMT, h_); }
    // The next query opens a read-only server cursor of this type.
    void useReadOnlyCursor(SQLULEN cursorType = SQL_CURSOR_DYNAMIC) const;
    // Runs a batch with what is bound and reads past its results, checking each: an error of a
    // later statement throws as the first one's does.
    void exec(const std::string& sql) const;
    // The same with the text in UTF-16, for text beyond ASCII.
    void exec(const std::u16string& sql) const;
    // Reads a column of the current row whole, in parts as SQLGetData gives it.
    std::optional<std::string> data(SQLUSMALLINT column, SQLSMALLINT cType = SQL_C_BINARY);
    // Runs the text while another thread calls SQLCancel after `delay`; gives the state of the
    // failure ("HY008" for a cancel), or "" when the statement succeeded.
    std::string execCancelledAfter(const std::string& text, std::chrono::milliseconds delay);

  private:
    // Checks what the execution returned, then every further result of the batch.
    void readResults(SQLRETURN executed) const;

    SQLHSTMT h_ = SQL_NULL_HSTMT;
};

} // namespace testsupport::odbc
