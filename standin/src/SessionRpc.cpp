/*
 * Answers RPC messages, in which a client calls system procedures by number or name. rpc() splits
 * a message into calls, reads their parameters and closes each with DONEPROC; call() resolves the
 * procedure, records it and dispatches. The prepared statement procedures share one path:
 * prepare() parses declarations and text, and runPrepared() binds values by position and runs the
 * statements. Handles live in prepared_ for the life of the session until unprepared. An SqlError
 * becomes an error token for its own call, whereas Cancelled and ProtocolError pass through to the
 * session loop.
 */
#include "Session.h"
#include "SqlAst.h"
#include "Text.h"
#include "TypeCodec.h"

namespace standin {

namespace {

// These numbers come over the wire and also index kProcNames, so the two lists must keep the same
// order. The cursor procedures must stay in one run from kSpCursor to kSpCursorClose, since call()
// tests them as a range.
enum : std::uint16_t {
    kSpCursor = 1,
    kSpCursorOpen = 2,
    kSpCursorPrepare = 3,
    kSpCursorExecute = 4,
    kSpCursorPrepExec = 5,
    kSpCursorUnprepare = 6,
    kSpCursorFetch = 7,
    kSpCursorOption = 8,
    kSpCursorClose = 9,
    kSpExecuteSql = 10,
    kSpPrepare = 11,
    kSpExecute = 12,
    kSpPrepExec = 13,
    kSpPrepExecRpc = 14,
    kSpUnprepare = 15,
};

// Parameters of one procedure call, the statement's text and handle among them.
constexpr std::size_t kMaxParameters = 2100;

const char16_t* const kProcNames[] = {
    u"",
    u"sp_cursor",
    u"sp_cursoropen",
    u"sp_cursorprepare",
    u"sp_cursorexecute",
    u"sp_cursorprepexec",
    u"sp_cursorunprepare",
    u"sp_cursorfetch",
    u"sp_cursoroption",
    u"sp_cursorclose",
    u"sp_executesql",
    u"sp_prepare",
    u"sp_execute",
    u"sp_prepexec",
    u"sp_prepexecrpc",
    u"sp_unprepare",
};

std::u16string paramText(const Typed& v) {
    return isUnicode(v.type.type) ? fromUtf16Bytes(v.value.data()) : widenBytes(v.value.data());
}

// A NULL reads as 0. Handles start at 1, so a NULL handle matches no prepared statement.
std::int32_t paramInt(const Typed& v) {
    return v.value.null ? 0 : static_cast<std::int32_t>(v.value.i);
}

SqlError tooFewParams(const std::u16string& proc) {
    return {201, 4, 16,
            u"Procedure or function '" + proc + u"' expects parameter which was not supplied."};
}

} // namespace

void Session::rpc(const std::string& payload) {
    Reader r(payload);

    {
        std::uint32_t total = r.u32();
        if (total < 4)
            throw ProtocolError("bad ALL_HEADERS");
        r.skip(total - 4);
    }
    TokenSink sink(ch_, true);
    // Read once, so a change of the setting during the message does not affect it. A negative
    // value turns the fault off. With 2 and a message of five calls, the second call makes the
    // count reach 2 and the remaining three are dropped. The last call of a message is not cut, as
    // nothing follows it.
    const int answering = server_.faults.answeredCalls.load();
    int answered = 0;
    for (;;) {
        std::uint16_t nameLength = r.u16();
        std::uint16_t procId = 0;
        std::u16string procName;
        // A name length of 0xFFFF means that a procedure number follows in place of a name.
        if (nameLength == 0xFFFF)
            procId = r.u16();
        else
            procName = r.utf16(nameLength);
        r.u16(); // option flags
        std::vector<RpcParam> params;
        while (!r.atEnd()) {
            // A parameter starts with the length byte of its name, and the three values tested
            // here are separators between calls. The byte is peeked at, not consumed, because
            // readers of either kind need it.
            std::uint8_t peek = static_cast<std::uint8_t>(r.data()[r.pos()]);
            if (peek == 0xFF || peek == 0xFE || peek == 0x80)
                break;
            RpcParam p;
            p.name = r.bVarchar();
            p.output = (r.u8() & 0x01) != 0;
            p.value = readParamValue(r);
            params.push_back(std::move(p));
        }
        bool more = !r.atEnd();
        if (more)
            r.u8(); // batch separator
        // A test's fault: the rest of the message is dropped unanswered.
        const bool cut = more && answering >= 0 && ++answered >= answering;
        // Starts afresh for each call: a failed one gets the error flag in its own DONEPROC, and
        // the calls behind it still run.
        bool failed = false;
        call(procId, procName, params, sink, failed);
        writeDone(ch_.out(), kTokenDoneProc,
                  static_cast<std::uint16_t>((more ? kDoneMore : 0) | (failed ? kDoneError : 0)), 0,
                  0);
        // The DONEPROC before it announced more results, so a cut response needs a last token
        // without that flag, or the client would keep waiting.
        if (cut)
            writeDone(ch_.out(), kTokenDone, kDoneFinal, 0, 0);
        if (!more || cut)
            break;
    }
    ch_.endResponse();
}

void Session::call(std::uint16_t procId, const std::u16string& procName,
                   std::vector<RpcParam>& params, TokenSink& sink, bool& failed) {
    // Number 0 means called by name. Only the part after the last dot is compared, ignoring case,
    // so "sys.sp_execute" resolves to 12. A name that matches nothing leaves 0, which ends in the
    // default case below.
    if (procId == 0) {
        std::u16string name = procName;
        auto dot = name.rfind(u'.');
        if (dot != std::u16string::npos)
            name = name.substr(dot + 1);
        for (std::uint16_t k = 1; k <= kSpUnprepare; ++k)
            if (equalsNoCase(name, kProcNames[k]))
                procId = k;
    }
    const std::u16string name = procId ? std::u16string(kProcNames[procId]) : procName;
    // The statement text: sp_executesql's first parameter, sp_prepexec's and sp_cursoropen's
    // second.
    std::size_t textAt = SIZE_MAX;
    // Without a text parameter textAt stays at SIZE_MAX, which is never below params.size(), so
    // the record gets an empty text. The same test covers a call that sent too few parameters.
    if (procId == kSpExecuteSql)
        textAt = 0;
    else if (procId == kSpCursorOpen)
        textAt = 1;
    else if (procId == kSpPrepExec || procId == kSpPrepare)
        textAt = 2;
    // Recorded before the checks, so calls refused for their parameter count or as unknown are
    // listed as well.
    server_.record(RequestRecord{
        toUtf8(name), textAt < params.size() ? toUtf8(paramText(params[textAt].value)) : ""});
    try {
        if (params.size() > kMaxParameters)
            throw errors::tooManyParameters();
        // Receives poll(), so that a cancel or a server stop can interrupt the work here;
        // Cancelled is not caught below.
        server_.costs.parameters(params.size(), state_.costsAhead, poll());
        if (procId >= kSpCursor && procId <= kSpCursorClose && server_.faults.refuseCursors)
            throw errors::unknownProcedure(name);
        switch (procId) {
        case kSpPrepExec:
            prepExec(params, sink, true);
            break;
        case kSpPrepare:
            prepExec(params, sink, false);
            break;
        case kSpExecute:
            execute(params, sink);
            break;
        case kSpExecuteSql:
            executeSql(params, sink);
            break;
        case kSpUnprepare:
            // An unknown handle is no error: erase() finds nothing and the call still returns
            // status 0.
            if (!params.empty())
                prepared_.erase(paramInt(params[0].value));
            writeReturnStatus(ch_.out(), 0);
            break;
        case kSpCursorOpen:
            cursorOpen(params, sink);
            break;
        case kSpCursorFetch:
            cursorFetch(params);
            break;
        case kSpCursorClose:
            cursorClose(params);
            break;
        // Acknowledged with status 0 and otherwise without effect.
        case kSpCursorOption:
        case kSpCursor:
            writeReturnStatus(ch_.out(), 0);
            break;
        default:
            throw errors::unknownProcedure(name);
        }
    } catch (const SqlError& e) {
        sink.error(e, serverName());
        failed = true;
    }
}

namespace {

// A value as declared in the parameter list; the bytes stay as sent.
Typed declared(const Typed& sent, const ParamDeclaration& d) {
    // The declared type replaces the sent one only where the bytes read the same under both. An
    // nvarchar value for a varchar parameter keeps its own type, as its bytes are UTF-16. A NULL
    // integer keeps the type it was sent with.
    const SqlType s = sent.type.type, t = d.type.type;
    bool sameFamily = (isCharacter(s) && isCharacter(t) && isUnicode(s) == isUnicode(t)) ||
                      (isBinary(s) && isBinary(t)) ||
                      (isInteger(s) && isInteger(t) && !sent.value.null);
    return sameFamily ? Typed{d.type, sent.value} : sent;
}

Prepared prepare(const std::u16string& declarations, const std::u16string& text) {
    Prepared p;
    p.params = parseParamDeclarations(declarations);
    p.statements = parseBatch(text);
    return p;
}

} // namespace

// Values pair with declarations by position; the names the client sent along are not looked at.
// Surplus values are ignored and a declaration without a value stays unbound. Statement errors are
// reported here through statementFailed(), so the callers go on to write their return status.
void Session::runPrepared(const Prepared& p, const std::vector<Typed>& values, TokenSink& sink) {
    Executor exec(server_, state_, sink, poll());
    Params params;
    for (std::size_t i = 0; i < p.params.size() && i < values.size(); ++i)
        params[foldedKey(p.params[i].name)] = declared(values[i], p.params[i]);
    for (const auto& statement : p.statements) {
        try {
            exec.run(statement, params);
        } catch (const SqlError& e) {
            if (!statementFailed(e, sink))
                break;
        }
    }
}

void Session::prepExec(std::vector<RpcParam>& params, TokenSink& sink, bool run) {
    const std::u16string proc = run ? u"sp_prepexec" : u"sp_prepare";
    if (params.size() < 3)
        throw tooFewParams(proc);
    // Parsing comes before a handle is taken, so text that does not parse throws with no handle
    // used and nothing stored.
    Prepared p = prepare(paramText(params[1].value), paramText(params[2].value));
    std::int32_t handle = nextHandle_++;
    // Stored as a copy, since p is still run below. The entry stays when a statement fails, so the
    // client can execute the handle again.
    prepared_[handle] = p;
    // The handle comes back first, before the statement's own results.
    if (params[0].output)
        writeReturnValue(ch_.out(), 0, params[0].name, {SqlType::Int, 0}, Value::makeInt(handle));
    if (run) {
        std::vector<Typed> values;
        // Values start at 3, behind the handle, the declarations and the text.
        for (std::size_t i = 3; i < params.size(); ++i)
            values.push_back(params[i].value);
        runPrepared(p, values, sink);
    }
    writeReturnStatus(ch_.out(), 0);
}

void Session::execute(std::vector<RpcParam>& params, TokenSink& sink) {
    if (params.empty())
        throw tooFewParams(u"sp_execute");
    std::int32_t handle = paramInt(params[0].value);
    auto it = prepared_.find(handle);
    // Covers handles that were never issued and those already unprepared.
    if (it == prepared_.end())
        throw SqlError(8179, 4, 16,
                       u"Could not find prepared statement with handle " +
                           toUtf16(std::to_string(handle)) + u".");
    std::vector<Typed> values;
    // Values start at 1, right behind the handle; the declarations were kept when the statement
    // was prepared.
    for (std::size_t i = 1; i < params.size(); ++i)
        values.push_back(params[i].value);
    runPrepared(it->second, values, sink);
    writeReturnStatus(ch_.out(), 0);
}

void Session::executeSql(std::vector<RpcParam>& params, TokenSink& sink) {
    if (params.empty())
        throw tooFewParams(u"sp_executesql");
    // The declarations are optional here, and without them no value is bound even if some were
    // sent. The parsed statement is local, so the next call with the same text parses it again.
    std::u16string decl = params.size() > 1 ? paramText(params[1].value) : u"";
    Prepared p = prepare(decl, paramText(params[0].value));
    std::vector<Typed> values;
    for (std::size_t i = 2; i < params.size(); ++i)
        values.push_back(params[i].value);
    runPrepared(p, values, sink);
    writeReturnStatus(ch_.out(), 0);
}

} // namespace standin
