#pragma once

#include "ConnectionString.h"
#include "Odbc.h"

namespace quillmark::data {

// One logged-in ODBC session to the server. It disconnects and frees its handle when it goes.
class Session {
  public:
    Session() = default;
    // Logs in with `settings`; throws DataError with the driver's or the server's words.
    explicit Session(const ConnectionSettings& settings);
    ~Session() { close(); }
    Session(Session&& other) noexcept = default;
    Session& operator=(Session&& other) noexcept;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool isOpen() const noexcept { return static_cast<bool>(dbc_); }
    SQLHDBC handle() const noexcept { return dbc_.get(); }
    // Whether the driver knows the link to the server to be gone.
    bool isDead() const noexcept;
    void close() noexcept;
    // Lets go of the session without a word to the driver, which may still be inside a call on it
    // on another thread: the handle stays allocated for good.
    void abandon() noexcept { dbc_.release(); }

  private:
    odbc::DbcHandle dbc_;
};

} // namespace quillmark::data
