#pragma once

#include "ConnectionString.h"
#include "Session.h"

#include <vector>

namespace quillmark::data {

// Something that holds statement handles on a session and must let go of them before it closes.
// It is registered with its sessions for its whole life.
class Sessions;
class SessionUser {
  public:
    virtual void releaseHandles() noexcept = 0;
    // The session was given up while the driver may still use these handles and the buffers
    // bound to them on another thread: forget them all without freeing any.
    virtual void abandonHandles() noexcept = 0;
    SessionUser(const SessionUser&) = delete;
    SessionUser& operator=(const SessionUser&) = delete;

  protected:
    explicit SessionUser(Sessions& sessions);
    ~SessionUser();

  private:
    Sessions& sessions_;
};

// The sessions of one connection, and the one place that hands them out: the main session reads
// and writes; only while a default result set holds it busy do the writes go to a second session,
// opened then with the same settings.
class Sessions {
  public:
    explicit Sessions(const ConnectionSettings& settings) : settings_(settings) {}
    ~Sessions() { close(); }
    Sessions(const Sessions&) = delete;
    Sessions& operator=(const Sessions&) = delete;

    void open();
    bool isOpen() const noexcept { return main_.isOpen(); }
    bool isDead() const noexcept { return main_.isDead(); }
    // The main or the second session is open and its driver finds it dead.
    bool anyDead() const noexcept { return main_.isDead() || second_.isDead(); }
    // Every user lets go of its handles first.
    void close() noexcept;
    // Gives up both sessions, the users' handles first, without a call to the driver (see
    // ServerDidNotAnswer). The next open() starts afresh.
    void abandon() noexcept;
    // Switches the main session to another database; the second one is closed.
    void useDatabase(const std::u16string& database);

    // Throws UsageError when not open.
    SQLHDBC forReading() const;
    // The main session, unless a default result set holds it: then the second one.
    SQLHDBC forWriting();

    // A default result set is being read on the main session (or is no longer).
    void setReadingBusy(bool busy) noexcept { readingBusy_ = busy; }

  private:
    friend class SessionUser;
    void attach(SessionUser* user) { users_.push_back(user); }
    void detach(SessionUser* user) noexcept;

    void releaseUsers() noexcept;

    const ConnectionSettings& settings_;
    Session main_;
    Session second_;
    bool readingBusy_ = false;
    std::vector<SessionUser*> users_;
};

} // namespace quillmark::data
