#include "data/Statement.h"

#include "ConnectionFailure.h"
#include "ConnectionImpl.h"
#include "DriverCall.h"
#include "Placeholders.h"
#include "convert/Utf8.h"
#include "data/DataError.h"

#include <algorithm>
#include <vector>

namespace quillmark::data {

namespace {

class BoundParam final : public Param {
  public:
    void setDataType(ParamType type) override { type_ = type; }
    void loadFromStream(const convert::ByteBuffer& buffer) override {
        type_ = ParamType::Blob;
        bytes_ = buffer.bytes();
    }
    void setAsInteger(std::int32_t value) override {
        if (type_ == ParamType::Unknown)
            type_ = ParamType::Integer;
        integer_ = value;
    }
    void setAsText(std::u16string_view value) override {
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

    // Binds once per preparation: FreeTDS prepares the statement again after every new binding.
    // A large object's bytes are handed over at execution time, so the binding never changes.
    void bind(SQLHSTMT stmt, SQLUSMALLINT number, const std::u16string& name) {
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
            ret = SQLBindParameter(
                stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR,
                type_ == ParamType::Text ? SQL_VARCHAR : SQL_WVARCHAR, declaredUnits(), 0,
                text_.data(), static_cast<SQLLEN>(text_.size() * sizeof(SQLWCHAR)), &indicator_);
            break;
        case ParamType::Unknown:
            throw UsageError("The parameter '" + convert::toUtf8(name) + "' has no data type");
        }
        odbc::check(ret, SQL_HANDLE_STMT, stmt);
    }

    bool boundAsIs() const noexcept { return bound_ == type_; }

    // Just before execution: NULL for an empty buffer, else the bytes follow when asked for.
    void arm() noexcept {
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

    SQLRETURN putData(SQLHSTMT stmt) const {
        return SQLPutData(stmt, const_cast<std::uint8_t*>(bytes_.data()),
                          static_cast<SQLLEN>(bytes_.size()));
    }

  private:
    // The longest text a parameter takes: nvarchar(4000), varchar(8000), as SQL Server's longest
    // types short of (max).
    static constexpr std::size_t kTextUnits = 8000;
    SQLULEN declaredUnits() const noexcept { return type_ == ParamType::Text ? 8000 : 4000; }

    ParamType type_ = ParamType::Unknown;
    ParamType bound_ = ParamType::Unknown;
    std::span<const std::uint8_t> bytes_;
    std::int32_t integer_ = 0;
    std::vector<char16_t> text_;
    SQLLEN textBytes_ = 0;
    SQLLEN indicator_ = 0;
};

} // namespace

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
        static_cast<void>(new std::vector<BoundParam>(std::move(params)));
        params.assign(parsed.names.size(), BoundParam{});
        stmt.release();
        releaseHandles();
    }

    void bindAll();

    void prepare();
    std::int64_t execute();

    Sessions& sessions;
    Placeholders parsed;
    std::vector<BoundParam> params;
    odbc::StmtHandle stmt;
    SQLHDBC preparedOn = SQL_NULL_HDBC;
    bool bound = false;
};

void Statement::Impl::prepare() {
    releaseHandles();
    SQLHDBC session = sessions.forWriting();
    odbc::StmtHandle handle(odbc::allocate(SQL_HANDLE_STMT, session, SQL_HANDLE_DBC));
    std::u16string text = parsed.sql;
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
    for (std::size_t i = 0; i < parsed.markers.size(); ++i)
        params[parsed.markers[i]].bind(stmt.get(), static_cast<SQLUSMALLINT>(i + 1),
                                       parsed.names[parsed.markers[i]]);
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
                const SQLRETURN put = static_cast<const BoundParam*>(token)->putData(h);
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

void Statement::setSql(const std::u16string& sql) {
    impl_->releaseHandles();
    impl_->parsed = parsePlaceholders(sql);
    impl_->params.assign(impl_->parsed.names.size(), BoundParam{});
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
