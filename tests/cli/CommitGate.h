#pragma once
// A relay that holds each session at its n-th COMMIT: either the server's answer to it (the server
// has committed, the client does not know yet) or the session's next request after that answer
// (the client knows, and nothing more has reached the server), until the test opens the gate.
// Sessions that never commit pass untouched.

#include "Relay.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace clitest {

class CommitGate {
  public:
    enum class Hold { nothing, answer, nextRequest };

    explicit CommitGate(std::uint16_t serverPort)
        : state_(std::make_shared<State>()), relay_(serverPort, [state = state_] {
              auto link = std::make_shared<Link>();
              return testsupport::LinkHooks{.toServer =
                                                [state, link](std::string_view chunk) {
                                                    return state->toServer(*link, chunk);
                                                },
                                            .toClient =
                                                [state, link](std::string_view chunk) {
                                                    return state->toClient(*link, chunk);
                                                }};
          }) {}
    ~CommitGate() { open(testsupport::Verdict::Then::go); } // before the relay waits for its links
    CommitGate(const CommitGate&) = delete;
    CommitGate& operator=(const CommitGate&) = delete;

    // For sessions that connect from now on: hold each at its `commit`-th COMMIT (1: the first).
    // Sessions held before are let go first, as open() said.
    void arm(Hold where, int commit) {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return state_->held == 0 || !state_->verdict; });
        state_->where = where;
        state_->commit = commit;
        state_->verdict.reset();
    }
    std::string serverName() const { return relay_.serverName(); }
    // Breaks every link, held or not.
    void cut() noexcept { relay_.cut(); }

    // Waits until `sessions` sessions are held at once; false when that did not happen in time.
    bool waitHeld(int sessions, std::chrono::seconds limit) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, limit, [&] { return state_->held >= sessions; });
    }
    // Lets every held session go on (`go`) or breaks their links (`stop`); later holds do the same
    // at once.
    void open(testsupport::Verdict::Then then) {
        const std::lock_guard lock(state_->mutex);
        state_->verdict = then;
        state_->changed.notify_all();
    }

  private:
    // What one session's link has seen; used by its relay thread only.
    struct Link {
        int commits = 0;
        bool answerNext = false;  // the next chunk to the client answers the COMMIT held
        bool requestNext = false; // the next chunk to the server is the request to hold
        bool afterAnswer = false; // the COMMIT counted; hold the request after its answer
    };

    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        Hold where = Hold::nothing;
        int commit = 0;
        int held = 0;
        std::optional<testsupport::Verdict::Then> verdict;

        testsupport::Verdict hold(std::string_view chunk) {
            std::unique_lock lock(mutex);
            ++held;
            changed.notify_all();
            changed.wait(lock, [&] { return verdict.has_value(); });
            --held;
            changed.notify_all();
            const auto then = *verdict;
            return {then == testsupport::Verdict::Then::go ? chunk.size() : 0, then};
        }

        testsupport::Verdict toServer(Link& link, std::string_view chunk) {
            if (std::exchange(link.requestNext, false))
                return hold(chunk);
            // A SQL batch's text is UTF-16LE.
            static const std::string commitText = [] {
                std::string t;
                for (const char c : std::string_view("COMMIT TRANSACTION"))
                    t += {c, '\0'};
                return t;
            }();
            if (chunk.find(commitText) != std::string_view::npos) {
                const std::lock_guard lock(mutex);
                if (where != Hold::nothing && ++link.commits == commit) {
                    link.answerNext = where == Hold::answer;
                    link.afterAnswer = where == Hold::nextRequest;
                }
            }
            return {chunk.size()};
        }
        testsupport::Verdict toClient(Link& link, std::string_view chunk) {
            if (std::exchange(link.answerNext, false))
                return hold(chunk);
            if (std::exchange(link.afterAnswer, false))
                link.requestNext = true;
            return {chunk.size()};
        }
    };

    std::shared_ptr<State> state_;
    testsupport::Relay relay_; // last: its links use the state until it ends
};

} // namespace clitest
