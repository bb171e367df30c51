#include "data/Statement.h"

#include "ConnectionFailure.h"
#include "ConnectionImpl.h"
#include "DriverCall.h"
#include "data/DataError.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace quillmark::data {

static_assert(std::is_same_v<SQLLEN, std::ptrdiff_t>, "Param keeps SQLLEN words as ptrdiff_t");
static_assert(std::is_same_v<SQLHSTMT, void*>, "Param takes a statement handle as void*");
static_assert(std::is_same_v<SQLRETURN, short>, "Param gives a driver call's return as short");

namespace {

// The longest text a parameter takes: nvarchar(4000), varchar(8000), as SQL Server's longest
// types short of (max).
constexpr std::size_t kTextUnits = 8000;

} // namespace

void Param::loadFromStream(const text::ByteBuffer& buffer) {
    type_ = ParamType::Blob;
    bytes_ = buffer.bytes();
}

void Param::setAsInteger(std::int32_t value) {
    if (type_ == ParamType::Unknown)
        type_ = ParamType::Integer;
    integer_ = value;
}

void Param::setAsText(std::u16string_view value) {
    if (type_ != ParamType::Text)
        type_ = ParamType::WideText;
    if (value.size() > declaredUnits())
        throw UsageError("The text is longer than the parameter's type holds");
    // The driver reads the text from a buffer bound once, large enough for any value.
    if (text_.size() != kTextUnits + 1)
        text_.assign(kTextUnits + 1, u'\0');
    std::copy(value.begin(), value.end(), text_.begin());
    textBytes_ = static_cast<SQLLEN>(value.size() * sizeof(SQLWCHAR));
}

void Param::bind(void* stmt, std::uint16_t number) {
    SQLRETURN ret = SQL_ERROR;
    bound_ = type_;
    switch (type_) {
    case ParamType::Blob:
        // Declared as varbinary(max), so one preparation serves every row.
        ret = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                               0x7FFFFFFF, 0, this, 0, &indicator_);
        break;
    case ParamType::Integer:
        ret = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                               &integer_, 0, &indicator_);
        break;
    case ParamType::Text:
    case ParamType::WideText:
        if (text_.size() != kTextUnits + 1)
            text_.assign(kTextUnits + 1, u'\0');
        ret = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR,
                               type_ == ParamType::Text ? SQL_VARCHAR : SQL_WVARCHAR,
                               declaredUnits(), 0, text_.data(),
                               static_cast<SQLLEN>(text_.size() * sizeof(SQLWCHAR)), &indicator_);
        break;
    case ParamType::Unknown:
        throw UsageError("The parameter " + std::to_string(number) + " has no data type");
    }
    odbc::check(ret, SQL_HANDLE_STMT, stmt);
}

void Param::arm() noexcept {
    switch (type_) {
    case ParamType::Blob:
        indicator_ = bytes_.empty() ? SQL_NULL_DATA : SQL_LEN_DATA_AT_EXEC(0);
        break;
    case ParamType::Text:
    case ParamType::WideText:
        indicator_ = textBytes_;
        break;
    default:
        indicator_ = 0;
    }
}

short Param::putData(void* stmt) const {
    return SQLPutData(stmt, const_cast<std::uint8_t*>(bytes_.data()),
                      static_cast<SQLLEN>(bytes_.size()));
}

struct Statement::Impl final : SessionUser {
    explicit Impl(Sessions& s) : SessionUser(s), sessions(s) {}
    ~Impl() { releaseHandles(); }

    void releaseHandles() noexcept override {
        stmt.reset();
        preparedOn = SQL_NULL_HDBC;
        bound = false;
    }

    // Left allocated on purpose: the driver may still read the bound parameters.
    void abandonHandles() noexcept override {
        const std::size_t count = params.size();
        static_cast<void>(new std::vector<Param>(std::move(params)));
        params.assign(count, Param{});
        stmt.release();
        releaseHandles();
    }

    void bindAll();

    void prepare();
    std::int64_t execute();

    Sessions& sessions;
    std::u16string sql;
    std::vector<Param> params;
    odbc::StmtHandle stmt;
    SQLHDBC preparedOn = SQL_NULL_HDBC;
    bool bound = false;
};

void Statement::Impl::prepare() {
    releaseHandles();
    SQLHDBC session = sessions.forWriting();
    odbc::StmtHandle handle(odbc::allocate(SQL_HANDLE_STMT, session, SQL_HANDLE_DBC));
    std::u16string text = sql;
    odbc::check(onServer(handle,
                         [&] {
                             return SQLPrepareW(handle.get(), odbc::wide(text),
                                                static_cast<SQLINTEGER>(text.size()));
                         }),
                SQL_HANDLE_STMT, handle.get());
    stmt = std::move(handle);
    preparedOn = session;
}

void Statement::Impl::bindAll() {
    for (std::size_t i = 0; i < params.size(); ++i)
        params[i].bind(stmt.get(), static_cast<SQLUSMALLINT>(i + 1));
    bound = true;
}

std::int64_t Statement::Impl::execute() {
    // The preparation follows the writes to whichever session may take them now.
    if (!stmt || preparedOn != sessions.forWriting())
        prepare();
    bool asBound = bound;
    for (const auto& param : params)
        asBound = asBound && param.boundAsIs();
    if (!asBound)
        bindAll();
    for (auto& param : params)
        param.arm();

    // The whole statement in one call on the server's side: the execution, the large objects'
    // bytes (which the driver keeps until the last of them), the answer and every further result,
    // so that the statement is one wait and not one per driver call. The first failing call ends
    // it, and its diagnostics are the ones read here.
    const SQLHSTMT h = stmt.get();
    SQLLEN changed = -1;
    const SQLRETURN ret = onServer(h, [&] {
        SQLRETURN r = SQLExecute(h);
        while (r == SQL_NEED_DATA) {
            SQLPOINTER token = nullptr;
            r = SQLParamData(h, &token);
            if (r == SQL_NEED_DATA) {
                const SQLRETURN put = static_cast<const Param*>(token)->putData(h);
                if (!SQL_SUCCEEDED(put))
                    return put;
            }
        }
        if (r != SQL_NO_DATA && !SQL_SUCCEEDED(r))
            return r;
        // The count is the first result's, also where that result is "no data" (drivers differ
        // on whether an UPDATE that changed nothing ends so, or gives a count of 0).
        if (!SQL_SUCCEEDED(SQLRowCount(h, &changed)))
            changed = -1;
        // Every result of the statement is read, so that a failure reported late still counts
        // and the session is free for the next fetch.
        while (SQL_SUCCEEDED(r))
            r = SQLMoreResults(h);
        return r;
    });
    if (ret != SQL_NO_DATA)
        odbc::check(ret, SQL_HANDLE_STMT, h);
    SQLFreeStmt(h, SQL_CLOSE);
    return changed;
}

Statement::Statement(Connection& connection)
    : impl_(std::make_unique<Impl>(connection.impl_->sessions)) {}
Statement::~Statement() = default;

void Statement::setSql(const std::u16string& sql, std::size_t parameters) {
    impl_->releaseHandles();
    impl_->sql = sql;
    impl_->params.assign(parameters, Param{});
}

Param& Statement::param(std::size_t index) {
    if (index >= impl_->params.size())
        throw UsageError("The statement has no parameter " + std::to_string(index));
    return impl_->params[index];
}

void Statement::prepare() {
    whileConnected(impl_->sessions, [&] { impl_->prepare(); });
}
std::int64_t Statement::execute() {
    return whileConnected(impl_->sessions, [&] { return impl_->execute(); });
}

} // namespace quillmark::data
