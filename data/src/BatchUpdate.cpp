#include "data/BatchUpdate.h"

#include "ConnectionFailure.h"
#include "ConnectionImpl.h"
#include "DriverCall.h"
#include "text/Utf8.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace quillmark::data {

namespace {

// A key held as text takes this many code units in the batch's buffers; a longer one goes alone.
constexpr std::size_t kKeyUnits = 128;
// Bytes of a source's hash a row holds (SHA2_256 gives 32).
constexpr std::size_t kHashBytes = 64;

// What each "?" of an UPDATE stands for.
enum class Role { Content, Key, Hash };

// How the keys of a batch are declared.
enum class KeyForm { Integer, Text, WideText };
KeyForm formOf(const RowKey& key) {
    return !key.text ? KeyForm::Integer : (key.wide ? KeyForm::WideText : KeyForm::Text);
}

// Calls `each(row, record)` for every diagnostic record of a parameter array's execution, with
// the row it names (1 for the first; 0 for a record that names none).
template <typename Each> void forEachRecordByRow(SQLHSTMT stmt, Each each) {
    for (SQLSMALLINT record = 1;; ++record) {
        const auto d = odbc::diagnosticRecord(SQL_HANDLE_STMT, stmt, record);
        if (!d)
            break;
        SQLLEN row = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, record, SQL_DIAG_ROW_NUMBER,
                                            &row, 0, nullptr)) ||
            row < 0)
            row = 0;
        each(row, *d);
    }
}

// The SQLSTATE of each row's first message.
std::map<SQLLEN, std::string> statesByRow(SQLHSTMT stmt) {
    std::map<SQLLEN, std::string> out;
    forEachRecordByRow(
        stmt, [&](SQLLEN row, const auto& d) { out.try_emplace(row, text::toUtf8(d.sqlState)); });
    return out;
}

// The driver's messages for each row of a parameter array, by row; messages that name no row are
// kept under 0.
std::map<SQLLEN, std::u16string> messagesByRow(SQLHSTMT stmt) {
    std::map<SQLLEN, std::u16string> out;
    forEachRecordByRow(stmt, [&](SQLLEN row, const auto& d) {
        std::u16string& joined = out[row];
        if (!joined.empty())
            joined += u"\r\n";
        joined += d.message;
    });
    return out;
}

// The first SQLSTATE and native error among the statement's records.
DataError requestError(const std::string& message, SQLHSTMT stmt) {
    const auto d = odbc::diagnosticRecord(SQL_HANDLE_STMT, stmt, 1);
    return DataError(message, d ? text::toUtf8(d->sqlState) : std::string(),
                     d ? d->nativeError : 0);
}

std::string joinedMessages(const std::map<SQLLEN, std::u16string>& byRow) {
    std::u16string all;
    for (const auto& [row, text] : byRow) {
        if (!all.empty())
            all += u"\r\n";
        all += text;
    }
    return all.empty() ? std::string(odbc::noMessage) : text::toUtf8(all);
}

void setAttribute(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value) {
    odbc::check(SQLSetStmtAttrW(stmt, attribute, value, 0), SQL_HANDLE_STMT, stmt);
}

// What the driver reads and writes through a prepared batch's bindings.
struct Bound {
    std::vector<std::uint8_t> content;
    std::vector<SQLLEN> lengths;
    std::vector<SQLINTEGER> keys;
    std::vector<char16_t> keyTexts;
    std::vector<SQLLEN> keyLengths;
    std::vector<SQLUSMALLINT> status;
    std::unique_ptr<SQLULEN> processed;
    std::vector<std::uint8_t> hashes;
    std::vector<SQLLEN> hashLengths;
};

} // namespace

struct BatchUpdate::Impl final : SessionUser {
    Impl(Sessions& s, std::size_t capacity, std::size_t width)
        : SessionUser(s), sessions(s), width(width), content(capacity * width), lengths(capacity),
          keys(capacity), shownKeys(capacity), status(capacity) {
        if (capacity == 0 || width == 0)
            throw UsageError("A batch holds at least one row of at least one byte");
    }
    ~Impl() { releaseHandles(); }

    void releaseHandles() noexcept override {
        dropStatements();
        transactionsOn = SQL_NULL_HDBC;
        inTransaction = false;
    }
    void dropStatements() noexcept {
        stmt.reset();
        setStatements.clear();
        preparedOn = SQL_NULL_HDBC;
    }

    // Left allocated on purpose: the driver may still use the bound arrays.
    void abandonHandles() noexcept override {
        const std::size_t capacity = keys.size();
        static_cast<void>(new Bound{std::move(content), std::move(lengths), std::move(keys),
                                    std::move(keyTexts), std::move(keyLengths), std::move(status),
                                    std::move(processed), std::move(hashes),
                                    std::move(hashLengths)});
        content.assign(capacity * width, 0);
        lengths.assign(capacity, 0);
        keys.assign(capacity, 0);
        keyTexts.clear();
        keyLengths.clear();
        status.assign(capacity, 0);
        processed = std::make_unique<SQLULEN>(0);
        if (guarded) {
            hashes.assign(capacity * kHashBytes, 0);
            hashLengths.assign(capacity, 0);
        }
        stmt.release();
        for (auto& set : setStatements)
            set.stmt.release();
        releaseHandles();
    }

    struct SetStatement {
        std::size_t rows = 0;
        odbc::StmtHandle stmt;
    };

    void prepare();
    // Prepares `text` on the statement, waiting as every call to the server does.
    void prepareText(odbc::StmtHandle& handle, std::u16string text) {
        const SQLHSTMT h = handle.get();
        odbc::check(onServer(handle,
                             [&] {
                                 return SQLPrepareW(h, odbc::wide(text),
                                                    static_cast<SQLINTEGER>(text.size()));
                             }),
                    SQL_HANDLE_STMT, h);
    }
    // The session the writes go to now, set up for them (and for transactions, where asked).
    SQLHDBC ensureSession();
    // The rows gathered, handed to one execution: they stay in the buffers for executeAgain().
    std::size_t takeRows() {
        const std::size_t sent = std::exchange(rows, 0);
        lastSent = sent;
        ensureSession();
        return sent;
    }
    void bindRow(SQLHSTMT h, std::size_t row);
    void bindParam(SQLHSTMT h, SQLUSMALLINT number, Role role, std::size_t row);
    SetStatement& setStatement(std::size_t rows);
    BatchOutcome executeArray();
    BatchOutcome executeSet();
    void runText(SQLHDBC dbc, const std::u16string& sql);
    long openTransactions(SQLHDBC dbc);
    void commit(bool continuing);
    void rollBack();
    // The rows changed by the UPDATE of one row of the batch, sent on its own; -1 when the server
    // gives no count.
    SQLLEN executeRow(std::size_t row);

    Sessions& sessions;
    const std::size_t width;
    // The single-row UPDATE: "?" for the content, the key and, guarded, the source's hash.
    std::u16string sql;
    bool guarded = false;
    std::vector<std::uint8_t> content; // row i at i * width
    std::vector<SQLLEN> lengths;
    std::vector<SQLINTEGER> keys;
    // Keys held as text, kKeyUnits + 1 code units a row; allocated for the first such key.
    std::vector<char16_t> keyTexts;
    std::vector<SQLLEN> keyLengths;
    std::vector<RowKey> shownKeys;    // each row's key as added, for its failure
    std::vector<std::uint8_t> hashes; // row i at i * kHashBytes, where guarded
    std::vector<SQLLEN> hashLengths;
    KeyForm keyForm = KeyForm::Integer;
    std::vector<SQLUSMALLINT> status;
    std::unique_ptr<SQLULEN> processed = std::make_unique<SQLULEN>(0);
    std::size_t rows = 0;
    odbc::StmtHandle stmt;
    SQLHDBC preparedOn = SQL_NULL_HDBC;
    SetSql makeSet;
    std::vector<SetStatement> setStatements; // the full batch's and one other size
    std::size_t lastSent = 0;                // rows of the last execution, still in the buffers
    bool transactional = false;
    SQLHDBC transactionsOn = SQL_NULL_HDBC; // the session set up for transactions
    bool inTransaction = false;             // one begun on it and not ended
};

void BatchUpdate::Impl::prepare() {
    stmt.reset();
    const SQLHDBC session = preparedOn;
    odbc::StmtHandle handle(odbc::allocate(SQL_HANDLE_STMT, session, SQL_HANDLE_DBC));
    const SQLHSTMT h = handle.get();
    setAttribute(h, SQL_ATTR_PARAM_BIND_TYPE,
                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_PARAM_BIND_BY_COLUMN)));
    setAttribute(h, SQL_ATTR_PARAMSET_SIZE,
                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(keys.size())));
    setAttribute(h, SQL_ATTR_PARAM_STATUS_PTR, status.data());
    setAttribute(h, SQL_ATTR_PARAMS_PROCESSED_PTR, processed.get());
    prepareText(handle, sql);
    // Bound once per preparation (FreeTDS prepares again after every new binding).
    bindRow(h, 0);
    stmt = std::move(handle);
}

SQLHDBC BatchUpdate::Impl::ensureSession() {
    const SQLHDBC session = sessions.forWriting();
    if (preparedOn != session) {
        dropStatements();
        preparedOn = session;
    }
    if (transactional && transactionsOn != session) {
        runText(session, u"SET XACT_ABORT ON");
        transactionsOn = session;
        inTransaction = false;
    }
    return session;
}

BatchUpdate::Impl::SetStatement& BatchUpdate::Impl::setStatement(std::size_t n) {
    for (auto& s : setStatements)
        if (s.rows == n)
            return s;
    // The full batch's statement stays; one other size is kept beside it.
    const std::size_t full = keys.size();
    std::erase_if(setStatements, [&](const SetStatement& s) { return s.rows != full; });
    odbc::StmtHandle handle(odbc::allocate(SQL_HANDLE_STMT, preparedOn, SQL_HANDLE_DBC));
    const SQLHSTMT h = handle.get();
    prepareText(handle, makeSet(n));
    // Row by row: the key, the content and, guarded, the hash.
    const std::size_t perRow = guarded ? 3 : 2;
    for (std::size_t i = 0; i < n * perRow; ++i) {
        const Role role = i % perRow == 0   ? Role::Key
                          : i % perRow == 1 ? Role::Content
                                            : Role::Hash;
        bindParam(h, static_cast<SQLUSMALLINT>(i + 1), role, i / perRow);
    }
    setStatements.push_back({n, std::move(handle)});
    return setStatements.back();
}

BatchOutcome BatchUpdate::Impl::executeSet() {
    BatchOutcome outcome;
    if (rows == 0)
        return outcome;
    const std::size_t sent = takeRows();
    SetStatement& s = setStatement(sent);
    const SQLHSTMT h = s.stmt.get();
    SQLRETURN ret = SQL_ERROR;
    bool cancelled = false;
    try {
        ret = onServer(s.stmt, [&] { return SQLExecute(h); });
    } catch (const Cancelled&) {
        cancelled = true;
    }
    cancelled = cancelled || cancelledInFlight(h);
    SQLLEN changed = -1;
    std::optional<DataError> failure;
    if (SQL_SUCCEEDED(ret) || ret == SQL_NO_DATA) {
        if (!SQL_SUCCEEDED(SQLRowCount(h, &changed)))
            changed = -1;
        SQLRETURN more = ret;
        while (more != SQL_NO_DATA) {
            more = onServer(s.stmt, [&] { return SQLMoreResults(h); });
            if (more != SQL_NO_DATA && !SQL_SUCCEEDED(more)) {
                failure = requestError(joinedMessages(messagesByRow(h)), h);
                break;
            }
        }
    } else {
        for (SQLSMALLINT record = 1; !cancelled; ++record) {
            const auto d = odbc::diagnosticRecord(SQL_HANDLE_STMT, h, record);
            if (!d)
                break;
            cancelled = d->sqlState == u"HY008";
        }
        failure = cancelled ? DataError("The statement was cancelled", "HY008")
                            : requestError(joinedMessages(messagesByRow(h)), h);
    }
    SQLFreeStmt(h, SQL_CLOSE);
    if (failure) {
        const bool lost = sessions.anyDead() || isLostLinkState(failure->sqlState());
        outcome.statementRefused = !cancelled && !lost;
        outcome.requestFailure = lost ? lostLink(*failure) : *failure;
        return outcome;
    }
    outcome.written = sent;
    // The count is the rows changed: where it is not one per row, each row is sent again alone
    // (the same bytes, in the same transaction), and its own count decides.
    if (changed >= 0 && static_cast<std::size_t>(changed) != sent) {
        for (std::size_t i = 0; i < sent; ++i) {
            if (executeRow(i) == 0) {
                outcome.unmatched.push_back({i, shownKeys[i]});
                --outcome.written;
            }
        }
    }
    return outcome;
}

void BatchUpdate::Impl::runText(SQLHDBC dbc, const std::u16string& sql) {
    odbc::StmtHandle handle(odbc::allocate(SQL_HANDLE_STMT, dbc, SQL_HANDLE_DBC));
    std::u16string text = sql;
    SQLRETURN ret = onServer(handle, [&] {
        return SQLExecDirectW(handle.get(), odbc::wide(text), static_cast<SQLINTEGER>(text.size()));
    });
    while (ret != SQL_NO_DATA) {
        odbc::check(ret, SQL_HANDLE_STMT, handle.get());
        ret = onServer(handle, [&] { return SQLMoreResults(handle.get()); });
    }
}

long BatchUpdate::Impl::openTransactions(SQLHDBC dbc) {
    odbc::StmtHandle handle(odbc::allocate(SQL_HANDLE_STMT, dbc, SQL_HANDLE_DBC));
    const SQLHSTMT h = handle.get();
    std::u16string text = u"SELECT @@TRANCOUNT";
    odbc::check(onServer(handle,
                         [&] {
                             return SQLExecDirectW(h, odbc::wide(text),
                                                   static_cast<SQLINTEGER>(text.size()));
                         }),
                SQL_HANDLE_STMT, h);
    odbc::check(onServer(handle, [&] { return SQLFetch(h); }), SQL_HANDLE_STMT, h);
    SQLINTEGER count = 0;
    odbc::check(SQLGetData(h, 1, SQL_C_SLONG, &count, 0, nullptr), SQL_HANDLE_STMT, h);
    SQLCloseCursor(h);
    return count;
}

void BatchUpdate::Impl::commit(bool continuing) {
    if (transactionsOn == SQL_NULL_HDBC || !inTransaction)
        return;
    // Whatever the answer, the transaction is over or its end unknown.
    inTransaction = false;
    runText(transactionsOn,
            continuing ? u"COMMIT TRANSACTION; BEGIN TRANSACTION" : u"COMMIT TRANSACTION");
    inTransaction = continuing;
}

void BatchUpdate::Impl::rollBack() {
    if (transactionsOn == SQL_NULL_HDBC)
        return;
    inTransaction = false;
    // Never assumed: XACT_ABORT (and some engines on any error) may have ended it already.
    if (openTransactions(transactionsOn) > 0)
        runText(transactionsOn, u"ROLLBACK TRANSACTION");
}

// Binds the parameters at the batch's row `row`: the whole array from there.
// Column-wise, without a bind offset: FreeTDS 1.3 mistakes a row-wise binding's offsets for
// addresses. The content is declared varbinary(max) as for a single row; its column size is the
// buffer's width, which every value of a batch fits (a column size of 0 would make FreeTDS send
// empty values).
void BatchUpdate::Impl::bindRow(SQLHSTMT h, std::size_t row) {
    bindParam(h, 1, Role::Content, row);
    bindParam(h, 2, Role::Key, row);
    if (guarded)
        bindParam(h, 3, Role::Hash, row);
}

void BatchUpdate::Impl::bindParam(SQLHSTMT h, SQLUSMALLINT number, Role role, std::size_t row) {
    SQLRETURN ret;
    if (role == Role::Hash)
        ret = SQLBindParameter(h, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, kHashBytes,
                               0, hashes.data() + row * kHashBytes, static_cast<SQLLEN>(kHashBytes),
                               hashLengths.data() + row);
    else if (role == Role::Content)
        ret = SQLBindParameter(h, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, width,
                               0, content.data() + row * width, static_cast<SQLLEN>(width),
                               lengths.data() + row);
    else if (keyForm != KeyForm::Integer)
        ret = SQLBindParameter(h, number, SQL_PARAM_INPUT, SQL_C_WCHAR,
                               keyForm == KeyForm::Text ? SQL_VARCHAR : SQL_WVARCHAR, kKeyUnits, 0,
                               keyTexts.data() + row * (kKeyUnits + 1),
                               static_cast<SQLLEN>((kKeyUnits + 1) * sizeof(SQLWCHAR)),
                               keyLengths.data() + row);
    else
        ret = SQLBindParameter(h, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                               keys.data() + row, 0, nullptr);
    odbc::check(ret, SQL_HANDLE_STMT, h);
}

SQLLEN BatchUpdate::Impl::executeRow(std::size_t row) {
    odbc::StmtHandle handle(odbc::allocate(SQL_HANDLE_STMT, preparedOn, SQL_HANDLE_DBC));
    const SQLHSTMT h = handle.get();
    bindRow(h, row);
    std::u16string text = sql;
    SQLRETURN ret = onServer(handle, [&] {
        return SQLExecDirectW(h, odbc::wide(text), static_cast<SQLINTEGER>(text.size()));
    });
    if (ret != SQL_NO_DATA)
        odbc::check(ret, SQL_HANDLE_STMT, h);
    SQLLEN changed = -1;
    if (!SQL_SUCCEEDED(SQLRowCount(h, &changed)))
        changed = -1;
    while (ret != SQL_NO_DATA) {
        ret = onServer(handle, [&] { return SQLMoreResults(h); });
        if (ret != SQL_NO_DATA)
            odbc::check(ret, SQL_HANDLE_STMT, h);
    }
    return changed;
}

BatchOutcome BatchUpdate::Impl::executeArray() {
    BatchOutcome outcome;
    if (rows == 0)
        return outcome;
    const std::size_t sent = takeRows();
    // The preparation follows the writes to whichever session may take them now.
    if (!stmt)
        prepare();
    const SQLHSTMT h = stmt.get();
    setAttribute(h, SQL_ATTR_PARAMSET_SIZE,
                 reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(sent)));
    std::fill(status.begin(), status.end(), static_cast<SQLUSMALLINT>(SQL_PARAM_UNUSED));
    *processed = 0;

    // A session known dead before the batch: nothing of it reaches the server.
    const bool deadBefore = sessions.anyDead();
    SQLRETURN ret = SQL_ERROR;
    bool cancelled = false;
    try {
        ret = onServer(h, [&] { return SQLExecute(h); });
    } catch (const Cancelled&) {
        cancelled = true;
    }
    const auto messages = messagesByRow(h);
    const auto states = statesByRow(h);
    cancelled = cancelled || cancelledInFlight(h);
    for (SQLSMALLINT record = 1; !cancelled; ++record) {
        const auto d = odbc::diagnosticRecord(SQL_HANDLE_STMT, h, record);
        if (!d)
            break;
        cancelled = d->sqlState == u"HY008";
    }
    // The rows changed by the whole array, summed by the driver (-1: the server gave no count).
    SQLLEN changed = -1;
    if ((SQL_SUCCEEDED(ret) || ret == SQL_NO_DATA) && !SQL_SUCCEEDED(SQLRowCount(h, &changed)))
        changed = -1;
    std::optional<DataError> lateFailure;
    if (SQL_SUCCEEDED(ret)) {
        // Every result is read, so that the session is free for the next fetch.
        SQLRETURN more;
        while ((more = onServer(h, [&] { return SQLMoreResults(h); })) != SQL_NO_DATA) {
            if (!SQL_SUCCEEDED(more)) {
                lateFailure = requestError(joinedMessages(messagesByRow(h)), h);
                break;
            }
        }
    }
    std::optional<DataError> failure;
    if (!SQL_SUCCEEDED(ret) && ret != SQL_NO_DATA)
        failure = cancelled ? DataError("The statement was cancelled", "HY008")
                            : requestError(joinedMessages(messages), h);
    SQLFreeStmt(h, SQL_CLOSE);

    // Where the request failed as a whole (the link, a cancel), FreeTDS stops reading answers and
    // marks the row it stood at as done: only the rows before it were answered. Any other failure
    // leaves the rows' statuses as the server answered them (none where the preparation failed).
    std::size_t answered = sent;
    if (failure) {
        const bool whole = cancelled || sessions.anyDead() || isLostLinkState(failure->sqlState());
        answered =
            std::min<std::size_t>(whole && *processed > 0 ? *processed - 1 : *processed, sent);
        if (whole && !deadBefore && answered < sent) {
            outcome.inDoubtFrom = answered;
            outcome.inDoubt = sent - answered;
            outcome.firstKeyInDoubt = shownKeys[answered];
            outcome.lastKeyInDoubt = shownKeys[sent - 1];
        }
    }
    std::vector<std::size_t> done;
    for (std::size_t i = 0; i < answered && outcome.inDoubt == 0; ++i) {
        if (status[i] == SQL_PARAM_SUCCESS || status[i] == SQL_PARAM_SUCCESS_WITH_INFO) {
            done.push_back(i);
        } else if (status[i] == SQL_PARAM_ERROR) {
            const auto own = messages.find(static_cast<SQLLEN>(i + 1));
            const auto state = states.find(own != messages.end() ? own->first : 0);
            outcome.failures.push_back(
                {i, shownKeys[i],
                 own != messages.end() ? text::toUtf8(own->second) : joinedMessages(messages),
                 state != states.end() ? state->second : std::string()});
        } else {
            // Never answered although the request went through: its outcome is unknown. Where the
            // answers ended early, FreeTDS marks the row it stood at as done, as after a failure
            // of the whole request: that row was never answered either.
            const std::size_t from = !done.empty() && done.back() + 1 == i ? i - 1 : i;
            if (from < i)
                done.pop_back();
            outcome.inDoubtFrom = from;
            outcome.inDoubt = sent - from;
            outcome.firstKeyInDoubt = shownKeys[from];
            outcome.lastKeyInDoubt = shownKeys[sent - 1];
            if (!failure && !lateFailure)
                failure = requestError(joinedMessages(messages), h);
        }
    }
    // A batch of one row fails as its row does: that is all its failure says.
    if (failure && outcome.inDoubt == 0 && answered == sent && !outcome.failures.empty())
        failure.reset();
    outcome.written = done.size();
    // One changed row per row done is the rule for a key that names one row. Any other total
    // hides which rows matched nothing: each is sent again alone (the same bytes), and its own
    // count decides.
    if (!failure && !lateFailure && changed >= 0 &&
        static_cast<std::size_t>(changed) != done.size()) {
        try {
            for (const std::size_t i : done) {
                if (executeRow(i) == 0) {
                    outcome.unmatched.push_back({i, shownKeys[i]});
                    --outcome.written;
                }
            }
        } catch (const DataError& e) {
            // The rows not sent again stay counted: the batch's answer said they were done.
            failure = e;
        }
    }
    if (lateFailure)
        outcome.requestFailure = lateFailure;
    else if (failure)
        outcome.requestFailure = failure;
    if (outcome.requestFailure &&
        (sessions.anyDead() || isLostLinkState(outcome.requestFailure->sqlState())))
        outcome.requestFailure = lostLink(*outcome.requestFailure);
    return outcome;
}

BatchUpdate::BatchUpdate(Connection& connection, std::size_t capacity, std::size_t width)
    : impl_(std::make_unique<Impl>(connection.impl_->sessions, capacity, width)) {}
BatchUpdate::~BatchUpdate() = default;

void BatchUpdate::setSql(const std::u16string& sql, bool guarded) {
    impl_->releaseHandles();
    impl_->sql = sql;
    impl_->guarded = guarded;
    impl_->hashes.assign(guarded ? impl_->keys.size() * kHashBytes : 0, 0);
    impl_->hashLengths.assign(guarded ? impl_->keys.size() : 0, 0);
    impl_->rows = 0;
}

std::size_t BatchUpdate::capacity() const noexcept {
    return impl_->keys.size();
}
std::size_t BatchUpdate::size() const noexcept {
    return impl_->rows;
}
bool BatchUpdate::fits(std::size_t bytes, const RowKey& key, std::size_t hashBytes) const noexcept {
    const bool sameKind = impl_->rows == 0 || formOf(key) == impl_->keyForm;
    return bytes <= impl_->width && sameKind && (!key.text || key.text->size() <= kKeyUnits) &&
           hashBytes <= kHashBytes;
}
const RowKey& BatchUpdate::key(std::size_t index) const {
    if (index >= impl_->rows)
        throw UsageError("The batch has no row " + std::to_string(index));
    return impl_->shownKeys[index];
}

void BatchUpdate::add(std::span<const std::uint8_t> bytes, const RowKey& key,
                      std::span<const std::uint8_t> hash) {
    if (full())
        throw UsageError("The batch is full");
    if (!fits(bytes.size(), key, hash.size()))
        throw UsageError("The row does not fit the batch's buffers");
    Impl& b = *impl_;
    if (b.rows == 0 && formOf(key) != b.keyForm) {
        // The key's declared type changes: the next execution prepares again.
        b.keyForm = formOf(key);
        b.dropStatements();
    }
    if (b.keyForm != KeyForm::Integer && b.keyTexts.empty()) {
        b.keyTexts.assign(b.keys.size() * (kKeyUnits + 1), u'\0');
        b.keyLengths.assign(b.keys.size(), 0);
        b.dropStatements();
    }
    const std::size_t row = b.rows++;
    if (!bytes.empty())
        std::memcpy(b.content.data() + row * b.width, bytes.data(), bytes.size());
    b.lengths[row] = bytes.empty() ? SQL_NULL_DATA : static_cast<SQLLEN>(bytes.size());
    b.keys[row] = key.value;
    if (key.text) {
        std::copy(key.text->begin(), key.text->end(), b.keyTexts.begin() + row * (kKeyUnits + 1));
        b.keyLengths[row] = static_cast<SQLLEN>(key.text->size() * sizeof(SQLWCHAR));
    }
    b.shownKeys[row] = key;
    if (b.guarded) {
        std::copy(hash.begin(), hash.end(), b.hashes.begin() + row * kHashBytes);
        b.hashLengths[row] = hash.empty() ? SQL_NULL_DATA : static_cast<SQLLEN>(hash.size());
    }
}

BatchOutcome BatchUpdate::execute() {
    if (impl_->sql.empty())
        throw UsageError("The batched UPDATE has no text");
    return whileConnected(impl_->sessions, [&] {
        return impl_->makeSet ? impl_->executeSet() : impl_->executeArray();
    });
}

BatchOutcome BatchUpdate::executeAgain() {
    if (impl_->rows != 0)
        throw UsageError("Rows were added since the batch was sent");
    impl_->rows = impl_->lastSent;
    return whileConnected(impl_->sessions, [&] { return impl_->executeArray(); });
}

void BatchUpdate::setSetBased(SetSql sql) {
    impl_->dropStatements();
    impl_->makeSet = std::move(sql);
}
void BatchUpdate::useRows() {
    impl_->makeSet = nullptr;
}
bool BatchUpdate::setBased() const noexcept {
    return static_cast<bool>(impl_->makeSet);
}

void BatchUpdate::setTransactional(bool on) {
    impl_->transactional = on;
}
void BatchUpdate::begin() {
    whileConnected(impl_->sessions, [&] {
        const SQLHDBC session = impl_->ensureSession();
        if (impl_->transactional && !impl_->inTransaction) {
            impl_->runText(session, u"BEGIN TRANSACTION");
            impl_->inTransaction = true;
        }
    });
}
void BatchUpdate::commit(bool continuing) {
    whileConnected(impl_->sessions, [&] { impl_->commit(continuing); });
}
void BatchUpdate::rollBack() {
    whileConnected(impl_->sessions, [&] { impl_->rollBack(); });
}
bool BatchUpdate::transactionOpen() {
    return whileConnected(impl_->sessions, [&] {
        return impl_->transactionsOn != SQL_NULL_HDBC &&
               impl_->openTransactions(impl_->transactionsOn) > 0;
    });
}

} // namespace quillmark::data
