#pragma once

#include "Channel.h"
#include "Executor.h"
#include "ServerState.h"
#include "SqlAst.h"
#include "SqlError.h"
#include "Tokens.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// Turns an executor's results into tokens. In a batch every statement ends with DONE, the last
// one without DONE_MORE; inside an RPC with DONEINPROC.
class TokenSink : public ResultSink {
  public:
    TokenSink(Channel& channel, bool inProc) : ch_(channel), inProc_(inProc) {}
    void columns(const std::vector<ResultColumn>& columns) override;
    void row(const std::vector<Value>& values) override;
    void done(std::uint16_t command, bool counted, std::uint64_t count) override;
    void databaseChanged(const std::u16string& from, const std::u16string& to) override;
    void transactionChanged(int kind, std::uint64_t descriptor) override;
    void info(const std::u16string& text) override;

    void error(const SqlError& e, const std::u16string& server);
    // Writes the DONE still held back, as the last of the response when `more` is false.
    void finish(bool more);
    void discardPending() { pending_.reset(); }
    void flushPending() { finish(true); }

  private:
    Channel& ch_;
    bool inProc_;
    std::vector<ResultColumn> columns_;
    struct Pending {
        std::uint16_t status, command;
        std::uint64_t count;
    };
    std::optional<Pending> pending_;
    bool wroteFinal_ = false;
};

struct Prepared {
    std::vector<Statement> statements;
    std::vector<ParamDeclaration> params; // in declaration order
};

struct Cursor {
    CursorPlan plan;
    std::vector<std::size_t> keyset;
    std::optional<std::vector<std::vector<Value>>> snapshot; // static cursors
    long long position = -1; // first row of the current fetch buffer; -1 before the first
    std::size_t lastCount = 0;
    std::int32_t scrollOptions = 0;
    // A dynamic cursor's place: the first and last row (in table order) of its last fetch. Its
    // rows are those of the table at each fetch, so rows added or deleted since shift positions.
    std::optional<std::size_t> firstFetched, lastFetched;
    // The place in the whole result of the keyset's first row: a dynamic cursor's next block is
    // found from its last one, without reading the rows before it again.
    long long base = 0;
};

// One client connection, served by its own thread from PRELOGIN to disconnect.
class Session {
  public:
    Session(ServerState& server, int fd, int id);
    void run() noexcept;
    void shutdown() { ch_.shutdown(); }

  private:
    bool login();
    void serve();
    void batch(const std::string& payload);
    void rpc(const std::string& payload);
    void transactionManager(const std::string& payload);
    // Reports a statement's error; with XACT_ABORT ON the transaction is rolled back. Returns
    // whether the batch goes on.
    bool statementFailed(const SqlError& e, TokenSink& sink);
    // Rolls back what is open, as the server does on its own: ENVCHANGE tells the client.
    void abortTransaction(TokenSink& sink);
    void delayResponse();
    void acknowledgeAttention();
    std::function<void()> poll();

    struct RpcParam {
        std::u16string name;
        bool output;
        Typed value;
    };
    void call(std::uint16_t procId, const std::u16string& procName, std::vector<RpcParam>& params,
              TokenSink& sink, bool& failed);
    void prepExec(std::vector<RpcParam>& params, TokenSink& sink, bool execute);
    void execute(std::vector<RpcParam>& params, TokenSink& sink);
    void executeSql(std::vector<RpcParam>& params, TokenSink& sink);
    void runPrepared(const Prepared& p, const std::vector<Typed>& values, TokenSink& sink);
    void cursorOpen(std::vector<RpcParam>& params, TokenSink& sink);
    void cursorFetch(std::vector<RpcParam>& params);
    void cursorClose(std::vector<RpcParam>& params);
    void writeCursorMetadata(const Cursor& c);
    std::u16string serverName() const;

    ServerState& server_;
    Channel ch_;
    SessionState state_;
    std::uint32_t tdsVersion_ = 0x74000004;
    std::map<std::int32_t, Prepared> prepared_;
    std::int32_t nextHandle_ = 1;
    std::map<std::int32_t, Cursor> cursors_;
    std::int32_t nextCursor_ = 180150003;
};

} // namespace standin
