#include "Session.h"
#include "Text.h"

namespace standin {

void TokenSink::columns(const std::vector<ResultColumn>& columns) {
    flushPending();
    columns_ = columns;
    writeColMetadata(ch_.out(), columns);
}

void TokenSink::row(const std::vector<Value>& values) {
    writeRow(ch_.out(), columns_, values);
    ch_.flushFull();
    if (ch_.attention())
        throw Cancelled{};
}

void TokenSink::done(std::uint16_t command, bool counted, std::uint64_t count) {
    flushPending();
    std::uint16_t status = counted ? kDoneCount : 0;
    if (inProc_) {
        writeDone(ch_.out(), kTokenDoneInProc, status | kDoneMore, command, count);
        return;
    }
    pending_ = Pending{status, command, count};
}

void TokenSink::databaseChanged(const std::u16string& from, const std::u16string& to) {
    flushPending();
    writeEnvChange(ch_.out(), 1, to, from);
    writeMessage(ch_.out(), kTokenInfo, {5701, 1, 0, u"Changed database context to '" + to + u"'."},
                 u"");
}

void TokenSink::transactionChanged(int kind, std::uint64_t descriptor) {
    flushPending();
    std::string d(8, '\0');
    for (int k = 0; k < 8; ++k)
        d[static_cast<std::size_t>(k)] = static_cast<char>(descriptor >> (8 * k));
    if (kind == 8)
        writeEnvChangeBytes(ch_.out(), 8, d, "");
    else
        writeEnvChangeBytes(ch_.out(), static_cast<std::uint8_t>(kind), "", d);
}

void TokenSink::info(const std::u16string& text) {
    flushPending();
    writeMessage(ch_.out(), kTokenInfo, {0, 1, 0, text}, u"");
}

void TokenSink::error(const SqlError& e, const std::u16string& server) {
    flushPending();
    writeMessage(ch_.out(), kTokenError, {e.number, e.state, e.severity, e.text}, server);
    if (e.terminatesStatement)
        writeMessage(ch_.out(), kTokenInfo, {3621, 0, 0, u"The statement has been terminated."},
                     server);
    std::uint16_t status = kDoneError;
    if (inProc_)
        writeDone(ch_.out(), kTokenDoneInProc, status | kDoneMore, 0, 0);
    else
        pending_ = Pending{status, 0, 0};
}

void TokenSink::finish(bool more) {
    if (!pending_) {
        if (!more && !inProc_)
            writeDone(ch_.out(), kTokenDone, kDoneFinal, 0, 0);
        return;
    }
    writeDone(ch_.out(), kTokenDone,
              static_cast<std::uint16_t>(pending_->status | (more ? kDoneMore : 0)),
              pending_->command, pending_->count);
    pending_.reset();
}

} // namespace standin
