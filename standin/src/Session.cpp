/*
 * Drives one client connection of a server speaking TDS, from handshake to cleanup. run() calls
 * login(), which negotiates encryption, authenticates and picks a database, and then serve(),
 * which reads one message at a time and hands it to the handler for its type. Handlers write
 * tokens into the channel's buffer and close the response with endResponse(). Two exceptions steer
 * the flow: Cancelled ends a request and keeps the connection, while ProtocolError leaves serve()
 * and ends it. SessionState carries the database, transaction and options from one request to the
 * next.
 */
#include "Session.h"

#include "Kerberos.h"
#include "SqlAst.h"
#include "Text.h"
#include "Transactions.h"
#include "TypeCodec.h"

#include <thread>

namespace standin {

namespace {

// Reads a string that LOGIN7 describes by an offset and length pair at offsetField. The offset
// counts bytes from the start of the payload, the length counts UTF-16 units. The reader is left
// behind the string, so each caller must seek before its next read.
std::u16string loginText(Reader& r, std::size_t offsetField) {
    r.seek(offsetField);
    std::uint16_t offset = r.u16();
    std::uint16_t chars = r.u16();
    r.seek(offset);
    return r.utf16(chars);
}

// LOGIN7 sends the password with each byte's nibbles swapped and XORed with 0xA5.
std::u16string loginPassword(Reader& r) {
    // The encoding swapped first and XORed second, so decoding goes the other way round. For 'a'
    // (0x61) the wire has 0xB3: 0xB3 ^ 0xA5 is 0x16, and swapping its nibbles gives 0x61 again.
    // The mask drops the bits that the left shift pushes past the byte.
    r.seek(44);
    std::uint16_t offset = r.u16();
    std::uint16_t chars = r.u16();
    r.seek(offset);
    std::string raw(r.bytes(static_cast<std::size_t>(chars) * 2));
    for (auto& c : raw) {
        auto b = static_cast<unsigned char>(c) ^ 0xA5u;
        c = static_cast<char>(((b << 4) | (b >> 4)) & 0xff);
    }
    return fromUtf16Bytes(raw);
}

// The SSPI field of LOGIN7: its length is in cbSSPILong when cbSSPI is 0xFFFF.
std::string loginSspi(Reader& r) {
    r.seek(78);
    std::uint16_t offset = r.u16();
    std::uint32_t length = r.u16();
    if (length == 0xFFFF) {
        r.seek(90);
        length = r.u32();
    }
    r.seek(offset);
    return std::string(r.bytes(length));
}

// The total counts its own four bytes, so a value under 4 is malformed, and without the check the
// unsigned subtraction would wrap to a huge skip.
void skipAllHeaders(Reader& r) {
    std::uint32_t total = r.u32();
    if (total < 4)
        throw ProtocolError("bad ALL_HEADERS");
    r.skip(total - 4);
}

} // namespace

// The id identifies the session for its locks in full width, but goes to the channel as a SPID cut
// to 16 bits.
Session::Session(ServerState& server, int fd, int id) : server_(server), ch_(fd) {
    state_.id = id;
    state_.lockTimeout = server.config.lockTimeout;
    state_.textSize = server.config.defaultTextSize;
    ch_.setSpid(static_cast<std::uint16_t>(id));
}

std::u16string Session::serverName() const {
    return toUtf16(server_.config.serverName);
}

void Session::run() noexcept {
    try {
        if (login())
            serve();
    } catch (...) {
        // A broken connection, a malformed request or a dropped session: the connection ends.
    }
    // The database is set at the very end of a successful login, so a refused connection has
    // nothing to undo here. The rollback runs before releaseAll, which then drops what the session
    // still holds under its id.
    if (state_.database) {
        if (state_.tranCount > 0) // a connection that ends inside a transaction undoes it
            endTransaction(server_, state_, false);
        state_.database->locks.releaseAll(state_.id);
    }
    ch_.shutdown(); // the client sees the end at once, not when the thread is reaped
}

namespace {

enum : std::uint8_t { kEncryptOff = 0, kEncryptOn = 1, kEncryptNotSup = 2, kEncryptReq = 3 };

// The ENCRYPTION option of the client's PRELOGIN; NOT_SUP when it sends none.
std::uint8_t clientEncryption(const std::string& payload) {
    // Each table entry is five bytes: a token, then a big-endian offset and length, with 0xFF
    // closing the table. The offset counts from the start of the payload and comes from the
    // client, hence the bounds check before the byte is read.
    Reader r(payload);
    while (!r.atEnd()) {
        const std::uint8_t token = r.u8();
        if (token == 0xFF)
            break;
        const std::uint16_t offset = r.u16be();
        const std::uint16_t length = r.u16be();
        if (token == 1 && length >= 1 && offset < payload.size())
            return static_cast<std::uint8_t>(payload[offset]);
    }
    return kEncryptNotSup;
}

// What the server answers: a server that only offers encryption encrypts the whole session when
// the client asks for it.
std::uint8_t encryptionAnswer(Encryption server, std::uint8_t client) {
    switch (server) {
    case Encryption::NotSupported:
        return kEncryptNotSup;
    case Encryption::LoginOnly:
        // A client that offers no encryption still gets kEncryptOff here, and login() then accepts
        // its LOGIN7 in clear text.
        return client == kEncryptOn || client == kEncryptReq ? kEncryptOn : kEncryptOff;
    case Encryption::On:
        return kEncryptOn;
    case Encryption::Required:
        return kEncryptReq;
    }
    return kEncryptNotSup;
}

} // namespace

// Returns false when the client disconnects or is turned away, and run() then skips serve().
// PRELOGIN is optional: a client may open with LOGIN7 straight away.
bool Session::login() {
    auto m = ch_.receive();
    if (!m)
        return false;
    bool encryptedLogin = false;
    if (m->type == kPrelogin) {
        const std::uint8_t encryption =
            encryptionAnswer(server_.config.encryption, clientEncryption(m->payload));
        delayResponse();
        Writer& w = ch_.out();
        // Option table: VERSION, ENCRYPTION, INSTOPT, THREADID, MARS; then the data.
        const std::uint8_t tokens[] = {0, 1, 2, 3, 4};
        const std::uint16_t lengths[] = {6, 1, 1, 0, 1};
        // Data begins after five entries of five bytes and the terminator, at byte 26. Adding the
        // lengths puts VERSION at 26, ENCRYPTION at 32, INSTOPT at 33 and both the empty THREADID
        // and MARS at 34. The writes after the table must keep this order and these sizes.
        std::uint16_t offset = 5 * 5 + 1;
        for (int k = 0; k < 5; ++k) {
            w.u8(tokens[k]);
            w.u16be(offset);
            w.u16be(lengths[k]);
            offset = static_cast<std::uint16_t>(offset + lengths[k]);
        }
        w.u8(0xFF);
        w.u8(15);
        w.u8(0);
        w.u16be(2000);
        w.u16be(0);
        w.u8(encryption);
        w.u8(0);
        w.u8(0);
        ch_.endResponse();
        m = ch_.receive();
        if (!m)
            return false;
        if (m->type == kPrelogin) {
            // The client's TLS handshake; with ENCRYPT_OFF only the login goes through it.
            if (encryption == kEncryptNotSup || !server_.tls)
                throw ProtocolError("TLS handshake without a certificate");
            // The PRELOGIN message just received already holds the start of the handshake, so its
            // payload is handed over rather than read again.
            ch_.startTls(*server_.tls, std::move(m->payload));
            m = ch_.receive();
            if (!m)
                return false;
            encryptedLogin = true;
            // LOGIN7 has been read through TLS by now, so from the login response on both
            // directions go in clear text.
            if (encryption == kEncryptOff)
                ch_.stopTls();
        } else if (encryption == kEncryptOn || encryption == kEncryptReq) {
            return false; // a client that does not encrypt is turned away
        }
    }
    if (m->type != kLogin7)
        throw ProtocolError("expected LOGIN7");
    Reader r(m->payload);
    // The fixed part of LOGIN7 has set positions: version at 4, packet size at 8, the second flag
    // byte at 25 and the third at 27, with the type flags between them read and dropped.
    r.seek(4);
    std::uint32_t clientVersion = r.u32();
    std::uint32_t packetSize = r.u32();
    r.seek(25);
    std::uint8_t flags2 = r.u8();
    r.u8();
    std::uint8_t flags3 = r.u8();
    std::u16string user = loginText(r, 40);
    std::u16string password = loginPassword(r);
    std::u16string database = loginText(r, 68);
    const bool integrated = (flags2 & 0x80) != 0;

    // Integrated security: the SSPI field holds a GSS-API token, and the handshake may take more
    // rounds, each an SSPI token back and an SSPI message from the client.
    std::string principal, sspiReply, sspiFailure;
    if (integrated) {
        GssAcceptor acceptor;
        std::string token = loginSspi(r);
        // Only rounds 0 to 7 can complete the handshake, because round 8 is tested before
        // Complete. That bounds how long a client can keep it going. On failure principal stays
        // empty, which is what the 18452 check looks at.
        for (int round = 0;; ++round) {
            auto step = acceptor.accept(token);
            if (step.state == GssAcceptor::State::Failed ||
                round == 8) { // refused below with 18452
                sspiFailure =
                    step.failure.empty() ? "the handshake takes too many rounds" : step.failure;
                break;
            }
            if (step.state == GssAcceptor::State::Complete) {
                principal = step.principal;
                sspiReply = std::move(step.reply);
                break;
            }
            writeSspi(ch_.out(), step.reply);
            ch_.endResponse();
            auto next = ch_.receive();
            if (!next)
                return false;
            if (next->type != kSspi)
                throw ProtocolError("expected an SSPI message");
            token = std::move(next->payload);
        }
    }
    // Recorded before any credential is checked, so refused logins appear too. The password itself
    // is left out; just whether one was sent is kept.
    server_.record(LoginRecord{toUtf8(user), !password.empty(), integrated, toUtf8(database),
                               clientVersion, principal, sspiFailure, encryptedLogin});

    // Versions 7.2 (0x72090002), 7.3 (0x730A0003, 0x730B0003) and 7.4 are answered with their own.
    tdsVersion_ = clientVersion >= 0x74000004 ? 0x74000004 : clientVersion;
    // A size outside 512 to 32767 is replaced, not refused: a client sending 0 gets 4096.
    if (packetSize < 512 || packetSize > 32767)
        packetSize = 4096;

    delayResponse();
    // Writes the messages and a DONE with the error flag, then returns false so that a caller can
    // refuse and leave login() in one statement.
    auto refuse = [&](std::vector<Message> messages) {
        for (const auto& msg : messages)
            writeMessage(ch_.out(), kTokenError, msg, serverName());
        writeDone(ch_.out(), kTokenDone, kDoneError, 0, 0);
        ch_.endResponse();
        return false;
    };
    // The name in the failure text and in the lookup below is then the one derived from the
    // Kerberos principal, not the user field of LOGIN7.
    if (integrated)
        user = toUtf16(windowsLoginName(principal));
    const std::u16string failed = u"Login failed for user '" + user + u"'.";
    if (server_.faults.refuseLogins)
        return refuse(
            {{17142, 1, 14,
              u"SQL Server service has been paused. No new connections will be allowed. To resume "
              u"the "
              u"service, use SQL Computer Manager or the Services application in Control Panel."}});
    if (integrated && principal.empty())
        return refuse({{18452, 1, 14,
                        u"Login failed. The login is from an untrusted domain and cannot be used "
                        u"with Integrated "
                        u"authentication."}});
    bool known = false;
    if (integrated) {
        for (const auto& granted : server_.config.windowsLogins)
            if (equalsNoCase(toUtf16(granted), user))
                known = true;
    } else {
        for (const auto& l : server_.config.logins)
            if (equalsNoCase(toUtf16(l.name), user) && toUtf16(l.password) == password)
                known = true;
    }
    if (!known)
        return refuse({{18456, 1, 14, failed}});
    // An empty name selects the first configured database, so the configured list must hold at
    // least one.
    Database* db = database.empty() ? server_.database(toUtf16(server_.config.databases.front()))
                                    : server_.database(database);
    if (!db)
        return refuse({{4060, 1, 11,
                        u"Cannot open database \"" + database +
                            u"\" requested by the login. The login failed."},
                       {18456, 1, 14, failed}});
    state_.database = db;

    Writer& w = ch_.out();
    if (!sspiReply.empty())
        writeSspi(w, sspiReply); // the server's proof for mutual authentication
    writeEnvChange(w, 1, db->name, u"master");
    writeMessage(w, kTokenInfo, {5701, 2, 0, u"Changed database context to '" + db->name + u"'."},
                 serverName());
    writeEnvChangeBytes(w, 7, kCollation, "");
    writeEnvChange(w, 2, u"us_english", u"");
    writeMessage(w, kTokenInfo, {5703, 1, 0, u"Changed language setting to us_english."},
                 serverName());
    writeLoginAck(w, tdsVersion_, server_.config.productMajorVersion);
    writeEnvChange(w, 4, toUtf16(std::to_string(packetSize)), u"4096");
    if (flags3 & 0x10)
        w.u8(kTokenFeatureExtAck), w.u8(0xFF);
    writeDone(w, kTokenDone, kDoneFinal, 0, 0);
    ch_.endResponse();
    // Set after the response has gone out, so the login response still uses the former size, and
    // the new one applies from the next response.
    ch_.setPacketSize(packetSize);
    return true;
}

// Gives long-running work a check to call between steps. It throws Cancelled when the client has
// sent an attention and ProtocolError when the server stops. The closure holds this, so it must
// not outlive the session.
std::function<void()> Session::poll() {
    return [this] {
        if (ch_.attention())
            throw Cancelled{};
        if (server_.stopping)
            throw ProtocolError("server stopping");
    };
}

// Sleeps in slices of at most 5 ms and polls before each, so that a cancel or a server stop cuts a
// long delay short. With a delay of 0 it returns without polling.
void Session::delayResponse() {
    int ms = server_.faults.delayMs;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (ms > 0 && std::chrono::steady_clock::now() < until) {
        poll()();
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 5)));
    }
}

// For an attention that finds no request running: leftover output is dropped and a lone DONE with
// the attention flag answers it. The flag is cleared last, or the next poll() would cancel a
// request the client never meant to stop.
void Session::acknowledgeAttention() {
    ch_.out().str().clear();
    writeDone(ch_.out(), kTokenDone, kDoneAttn, 0, 0);
    ch_.endResponse();
    ch_.clearAttention();
}

void Session::serve() {
    while (auto m = ch_.receive()) {
        if (m->type == kAttention) {
            acknowledgeAttention();
            continue;
        }
        if (m->type == kSqlBatch || m->type == kRpc)
            ++server_.requestMessages;
        try {
            // Inside the try, so an attention that arrives during the delay is answered like one
            // during execution.
            delayResponse();
            switch (m->type) {
            case kSqlBatch:
                batch(m->payload);
                break;
            case kRpc:
                rpc(m->payload);
                break;
            case kTransactionManager:
                transactionManager(m->payload);
                break;
            default:
                throw ProtocolError("unexpected packet type");
            }
        } catch (const Cancelled&) {
            // What is buffered is whole tokens; the acknowledgement ends the response. With
            // XACT_ABORT ON a cancel rolls the transaction back, as any error does.
            if (state_.xactAbort) {
                TokenSink sink(ch_, false);
                abortTransaction(sink);
            }
            writeDone(ch_.out(), kTokenDone, kDoneAttn, 0, 0);
            ch_.endResponse();
            ch_.clearAttention();
            continue;
        }
        // One that comes later arrives as the next message.
        if (ch_.attentionSeen())
            acknowledgeAttention();
    }
}

void Session::batch(const std::string& payload) {
    Reader r(payload);
    // Requests carry ALL_HEADERS from version 7.2 on; reading them for an older client would
    // swallow the start of its SQL text.
    if (tdsVersion_ >= 0x72000000)
        skipAllHeaders(r);
    std::u16string sql = r.utf16(r.remaining() / 2);
    server_.record(RequestRecord{"", toUtf8(sql)});
    TokenSink sink(ch_, false);
    Executor exec(server_, state_, sink, poll());
    try {
        // The whole text is parsed before the first statement runs, so a syntax error reaches the
        // outer catch with nothing executed. An error while running goes to statementFailed(),
        // which decides whether the remaining statements still run.
        for (const auto& statement : parseBatch(sql)) {
            try {
                exec.run(statement, {});
            } catch (const SqlError& e) {
                if (!statementFailed(e, sink))
                    break;
            }
        }
    } catch (const SqlError& e) {
        sink.error(e, serverName());
    }
    // The sink holds back the latest DONE until it is known whether more follows. A Cancelled
    // skips this line, and serve() writes the closing DONE instead.
    sink.finish(false);
    ch_.endResponse();
}

} // namespace standin
