// What ends a session's transaction besides COMMIT and ROLLBACK statements: the driver's
// transaction-manager requests (FreeTDS's manual-commit mode on TDS 7.2 and later) and errors
// under SET XACT_ABORT ON.
#include "Session.h"
#include "Transactions.h"

namespace standin {

namespace {

enum : std::uint16_t { kTmBegin = 5, kTmCommit = 7, kTmRollback = 8 };

} // namespace

void Session::transactionManager(const std::string& payload) {
    Reader r(payload);
    const std::uint32_t headers = r.u32();
    if (headers < 4)
        throw ProtocolError("bad ALL_HEADERS");
    r.skip(headers - 4);
    const std::uint16_t request = r.u16();
    TokenSink sink(ch_, false);
    auto begin = [&] {
        state_.tranCount = 1;
        ++state_.transactionDescriptor;
        sink.transactionChanged(8, state_.transactionDescriptor);
    };
    try {
        switch (request) {
        case kTmBegin:
            if (state_.tranCount == 0)
                begin();
            else
                ++state_.tranCount;
            break;
        case kTmCommit:
        case kTmRollback: {
            r.bVarchar(); // the transaction's name
            const std::uint8_t beginNext = r.atEnd() ? 0 : r.u8();
            // The server may have ended the transaction itself (XACT_ABORT): then the request
            // fails as the statement would, and no new transaction begins.
            if (state_.tranCount == 0)
                throw errors::noOpenTransaction(request == kTmCommit);
            endTransaction(server_, state_, request == kTmCommit);
            sink.transactionChanged(request == kTmCommit ? 9 : 10, state_.transactionDescriptor);
            if (beginNext & 0x01)
                begin(); // what FreeTDS asks for in manual-commit mode
            break;
        }
        default:
            break; // DTC requests have no meaning here
        }
    } catch (const SqlError& e) {
        sink.error(e, serverName());
    }
    sink.finish(false);
    ch_.endResponse();
}

bool Session::statementFailed(const SqlError& e, TokenSink& sink) {
    if (!state_.xactAbort || isCompileError(e)) {
        sink.error(e, serverName());
        return e.terminatesStatement;
    }
    // The whole batch ends, so SQL Server does not add "The statement has been terminated.".
    SqlError aborting = e;
    aborting.terminatesStatement = false;
    sink.error(aborting, serverName());
    abortTransaction(sink);
    return false;
}

void Session::abortTransaction(TokenSink& sink) {
    if (state_.tranCount == 0)
        return;
    endTransaction(server_, state_, false);
    sink.transactionChanged(10, state_.transactionDescriptor);
}

} // namespace standin
