#include "Odbc.h"

#include "ConnectionFailure.h"
#include "DriverMessage.h"
#include "InFlight.h"
#include "data/DataError.h"
#include "text/Utf8.h"

#include <algorithm>
#include <vector>

namespace quillmark::data::odbc {

SQLHENV environment() {
    // One environment for the process; it lives until the process ends, after every connection.
    static EnvHandle env = [] {
        SQLHANDLE handle = SQL_NULL_HANDLE;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle)))
            throw DataError("The ODBC driver manager could not be started");
        EnvHandle owned(handle);
        check(SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, handle);
        return owned;
    }();
    return env.get();
}

SQLHANDLE allocate(SQLSMALLINT type, SQLHANDLE parent, SQLSMALLINT parentType) {
    SQLHANDLE handle = SQL_NULL_HANDLE;
    check(SQLAllocHandle(type, parent, &handle), parentType, parent);
    return handle;
}

std::optional<DiagnosticRecord> diagnosticRecord(SQLSMALLINT handleType, SQLHANDLE handle,
                                                 SQLSMALLINT record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    std::vector<SQLWCHAR> text(1024);
    SQLRETURN ret = SQLGetDiagRecW(handleType, handle, record, state, &native, text.data(),
                                   static_cast<SQLSMALLINT>(text.size()), &length);
    if (ret == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
        text.resize(static_cast<std::size_t>(length) + 1);
        ret = SQLGetDiagRecW(handleType, handle, record, state, &native, text.data(),
                             static_cast<SQLSMALLINT>(text.size()), &length);
    }
    if (!SQL_SUCCEEDED(ret))
        return std::nullopt;
    const std::u16string_view message(reinterpret_cast<const char16_t*>(text.data()),
                                      std::min<std::size_t>(length, text.size() - 1));
    return DiagnosticRecord{std::u16string(reinterpret_cast<const char16_t*>(state), 5), native,
                            std::u16string(withoutPrefixes(message))};
}

Diagnostics diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    Diagnostics result;
    std::u16string joined;
    for (SQLSMALLINT record = 1;; ++record) {
        const auto d = diagnosticRecord(handleType, handle, record);
        if (!d)
            break;
        if (record == 1) {
            result.sqlState = text::toUtf8(d->sqlState);
            result.nativeError = d->nativeError;
        }
        if (!joined.empty())
            joined += u"\r\n";
        joined += d->message;
    }
    result.message = text::toUtf8(joined);
    return result;
}

void fail(SQLSMALLINT handleType, SQLHANDLE handle) {
    Diagnostics d = diagnostics(handleType, handle);
    if (d.message.empty())
        d.message = noMessage;
    // FreeTDS words a statement cancelled from another thread "Unknown error" (HY000).
    if (handleType == SQL_HANDLE_STMT && cancelledInFlight(handle))
        d.sqlState = "HY008";
    const DataError error(d.message, d.sqlState, d.nativeError);
    if (isLostLinkState(d.sqlState))
        throw lostLink(error);
    throw error;
}

void check(SQLRETURN ret, SQLSMALLINT handleType, SQLHANDLE handle) {
    if (SQL_SUCCEEDED(ret))
        return;
    if (ret == SQL_INVALID_HANDLE)
        throw DataError("The ODBC driver was given an invalid handle");
    fail(handleType, handle);
}

} // namespace quillmark::data::odbc
