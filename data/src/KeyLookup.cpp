#include "data/KeyLookup.h"

#include "ConnectionFailure.h"
#include "ConnectionImpl.h"
#include "DriverCall.h"

#include <algorithm>

namespace quillmark::data {

struct KeyLookup::Impl final : SessionUser {
    Impl(Sessions& s, std::u16string text) : SessionUser(s), sessions(s), sql(std::move(text)) {}

    void releaseHandles() noexcept override {}
    // Left allocated on purpose: the driver may still read the bound key.
    void abandonHandles() noexcept override {
        static_cast<void>(bound.release());
        bound = std::make_unique<Bound>();
    }

    bool exists(const RowKey& key) {
        odbc::StmtHandle handle(
            odbc::allocate(SQL_HANDLE_STMT, sessions.forWriting(), SQL_HANDLE_DBC));
        const SQLHSTMT h = handle.get();
        Bound& b = *bound;
        SQLRETURN ret;
        if (key.text) {
            b.text = *key.text;
            b.length = static_cast<SQLLEN>(b.text.size() * sizeof(SQLWCHAR));
            ret = SQLBindParameter(
                h, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, key.wide ? SQL_WVARCHAR : SQL_VARCHAR,
                std::max<SQLULEN>(b.text.size(), 1), 0, b.text.data(), b.length, &b.length);
        } else {
            b.integer = key.value;
            b.length = 0;
            ret = SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                   &b.integer, 0, &b.length);
        }
        odbc::check(ret, SQL_HANDLE_STMT, h);
        std::u16string text = sql;
        ret = onServer(handle, [&] {
            return SQLExecDirectW(h, odbc::wide(text), static_cast<SQLINTEGER>(text.size()));
        });
        odbc::check(ret, SQL_HANDLE_STMT, h);
        ret = onServer(handle, [&] { return SQLFetch(h); });
        if (ret != SQL_NO_DATA)
            odbc::check(ret, SQL_HANDLE_STMT, h);
        SQLCloseCursor(h);
        return ret != SQL_NO_DATA;
    }

    struct Bound {
        std::u16string text;
        SQLINTEGER integer = 0;
        SQLLEN length = 0;
    };

    Sessions& sessions;
    const std::u16string sql;
    std::unique_ptr<Bound> bound = std::make_unique<Bound>();
};

KeyLookup::KeyLookup(Connection& connection, std::u16string sql)
    : impl_(std::make_unique<Impl>(connection.impl_->sessions, std::move(sql))) {}
KeyLookup::~KeyLookup() = default;

bool KeyLookup::exists(const RowKey& key) {
    return whileConnected(impl_->sessions, [&] { return impl_->exists(key); });
}

} // namespace quillmark::data
