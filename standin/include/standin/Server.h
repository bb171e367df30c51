#pragma once

#include "standin/Config.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace standin {

// A login as the client sent it. The password itself is never kept.
struct LoginRecord {
    std::string user;
    bool passwordSent = false;
    bool integratedSecurity = false;
    std::string database;
    std::uint32_t tdsVersion = 0; // as in LOGIN7: 0x74000004 for 7.4
    std::string principal;        // user@REALM of an integrated login whose token verified
    std::string sspiFailure; // why its token did not verify (SQL Server logs it as error 17806)
    bool encrypted = false;  // whether LOGIN7 arrived inside TLS
};

// A request as it arrived: a batch's text, or a procedure with the statement it carries.
struct RequestRecord {
    std::string procedure; // empty for a SQL batch; "sp_prepexec", "sp_cursoropen", ...
    std::string sql;       // the statement text, empty when the call carries none (sp_execute)
};

// A SQL Server stand-in speaking TDS 7.2 to 7.4 on 127.0.0.1. Each client connection is served by
// its own thread. Several servers may run in one process; each has its own databases.
class Server {
  public:
    explicit Server(Config config);
    ~Server(); // stops the server and ends every session
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on 127.0.0.1 with a port of the system's choosing. Throws std::runtime_error.
    void start();
    void stop() noexcept;
    std::uint16_t port() const noexcept;

    // Faults a test can switch on and off while the server runs.
    // Every response is sent this much later (0: at once).
    void setResponseDelay(std::chrono::milliseconds delay);
    // A session is dropped, without an answer, at its first UPDATE after this many (negative:
    // never).
    void setDropAfterUpdates(int updates);
    // A session's UPDATE after this many, or a cursor fetch that would deliver a row past the
    // first `rows` of its cursor, gets no answer: the server keeps the socket open and reads on,
    // as for a lock never released, until the client cancels, the fault is switched off or the
    // server stops (negative: never).
    void setStallAtUpdate(int updates);
    void setStallAtFetch(int rows);
    // Where a cursor fetch calls a test's hook: once it has found the rows it delivers and before
    // it reads them (a row deleted there is delivered as deleted, as SQL Server's dynamic cursors
    // do), and once it has read them, before it answers.
    enum class FetchPoint { Located, Read };
    // Called on the fetching session's thread with the point and the number of cursor fetches
    // this server began before this one (0 for the first). It may use other sessions of this
    // server while that session waits. An empty function removes it.
    void setFetchHook(std::function<void(FetchPoint, int fetch)> hook);
    // Called before each UPDATE statement looks for its rows (each execution of a prepared one,
    // each set-based one), on that session's thread, with the number of UPDATEs the hook was
    // called for before (0 for the first). UPDATEs that the hook runs itself through other
    // sessions do not call it. An empty function removes it.
    void setUpdateHook(std::function<void(int update)> hook);
    // New logins are refused with SQL Server's "paused" error.
    void setRefuseLogins(bool refuse);
    // sp_cursoropen and its relatives are unknown, as on engines without API cursors.
    void setRefuseCursors(bool refuse);
    // An UPDATE with a FROM is a syntax error, as on engines without the set-based form.
    void setRefuseUpdateFrom(bool refuse);
    // A message of several procedure calls (a parameter array) is answered for its first `calls`
    // (at least one) as if it held no more: the rest are neither run nor answered, and nothing
    // says so (negative: every call).
    void setAnsweredCalls(int calls);
    // A session's UPDATE after this many is answered with an informational message before its
    // count, as one that fires a trigger's PRINT is (negative: never).
    void setInfoAtUpdate(int updates);

    // The server time each statement, commit and parameter costs from now on (Config::costs).
    void setCosts(const Costs& costs);

    // Number of sessions currently connected.
    int sessionCount() const noexcept;
    // Requests that a stall (setStallAtUpdate, setStallAtFetch) holds unanswered now.
    int stalledRequests() const noexcept;

    // What clients have sent so far, oldest first. requests() has one record per SQL batch and one
    // per procedure call, also when several calls came in one message.
    std::vector<LoginRecord> logins() const;
    std::vector<RequestRecord> requests() const;
    // Request messages (SQL batches and RPC messages, each answered by one response) received so
    // far.
    std::uint64_t requestMessages() const noexcept;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace standin
