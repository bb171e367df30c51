#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace quillmark::data {

// How a thread spends the time while a driver call it made waits on the server, for example a
// window that keeps handling its events. See WaitingOnServer.
class ServerWait {
  public:
    // Called on the waiting thread again and again until the call has returned. It may block, but
    // must return soon after wake(), and at least every 50 ms or so.
    virtual void waitSome() = 0;
    // Called on the call's own thread once it has returned; must be safe from any thread.
    virtual void wake() noexcept = 0;
    // Asked on the waiting thread after every waitSome(): true cancels the statement waited on,
    // once it has gone on waiting a quarter of a second more, and gives up a connect at once.
    virtual bool cancelRequested() = 0;

  protected:
    ~ServerWait() = default;
};

// While one lives, every driver call that may wait on the server and is made on the thread that
// created it runs on a helper thread of its own, and the creating thread spends the wait with
// `wait`. Nothing else runs on the connection meanwhile: the creating thread only waits.
class WaitingOnServer {
  public:
    explicit WaitingOnServer(ServerWait& wait);
    ~WaitingOnServer();
    WaitingOnServer(const WaitingOnServer&) = delete;
    WaitingOnServer& operator=(const WaitingOnServer&) = delete;

    class Helper;

  private:
    std::unique_ptr<Helper> helper_;
    Helper* previous_;
};

// A statement cancelled because ServerWait::cancelRequested() asked for it, which the server may
// or may not have carried out; or a connect given up for it, whose session is never used.
class Cancelled : public std::runtime_error {
  public:
    Cancelled() : std::runtime_error("The statement was cancelled") {}
};

// How long a cancelled statement may go on waiting before its session is given up. A server
// answers a cancel at once, even for a statement waiting on a lock; a few seconds without that
// answer means the link itself is stalled, and the driver would wait for it for ever.
inline constexpr int answerToCancelSeconds = 5;

// A cancelled statement got no answer within answerToCancelSeconds. Its session is given up: a
// thread is still inside the driver on it, so its handles are never touched again.
class ServerDidNotAnswer : public std::runtime_error {
  public:
    ServerDidNotAnswer();
    // The same for a statement writing the row with this key, which the server may still write.
    explicit ServerDidNotAnswer(const std::string& rowKey);
    // The same for a statement writing the rows with these keys, the first and the last sent.
    ServerDidNotAnswer(const std::string& firstKey, const std::string& lastKey);
};

} // namespace quillmark::data
