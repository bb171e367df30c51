#include "LargeObject.h"

#include "DriverCall.h"
#include "data/DataError.h"

namespace quillmark::data {

namespace {

SQLRETURN getData(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT type, SQLPOINTER target,
                  SQLLEN length, SQLLEN* indicator) {
    return onDriver(stmt,
                    [&] { return SQLGetData(stmt, number, type, target, length, indicator); });
}

} // namespace

void LargeObject::start() {
    null_ = false;
    size_.reset();
    readAhead_.reset();
    taken_ = false;
    SQLCHAR none = 0;
    SQLLEN indicator = 0;
    const SQLRETURN ret = getData(stmt_, number_, SQL_C_BINARY, &none, 0, &indicator);
    if (ret == SQL_NO_DATA) {
        size_ = 0;
        taken_ = true;
        return;
    }
    odbc::check(ret, SQL_HANDLE_STMT, stmt_);
    null_ = indicator == SQL_NULL_DATA;
    if (indicator >= 0)
        size_ = static_cast<std::size_t>(indicator);
}

void LargeObject::take() {
    if (taken_)
        throw UsageError("The value of this column was read already");
    taken_ = true;
}

void LargeObject::copyTo(text::ByteBuffer& buffer) {
    buffer.clear();
    if (null_)
        return;
    if (readAhead_) {
        buffer.write(readAhead_->data(), readAhead_->size());
        buffer.seek(0);
        return;
    }
    readBytes(buffer);
}

void LargeObject::readBytes(text::ByteBuffer& buffer) {
    buffer.clear();
    if (size_ && *size_ == 0)
        return;
    take();
    if (size_) {
        buffer.setSize(*size_);
        SQLLEN indicator = 0;
        const SQLRETURN ret = getData(stmt_, number_, SQL_C_BINARY, buffer.data(),
                                      static_cast<SQLLEN>(*size_), &indicator);
        odbc::check(ret, SQL_HANDLE_STMT, stmt_);
        if (ret == SQL_SUCCESS_WITH_INFO || indicator != static_cast<SQLLEN>(*size_))
            throw DataError(
                "The driver delivered a large object of another length than it announced");
        return;
    }
    // The driver can't tell the length ahead: read in pieces until it says there is no more.
    constexpr std::size_t piece = 1 << 20;
    std::size_t filled = 0;
    for (;;) {
        buffer.setSize(filled + piece);
        SQLLEN indicator = 0;
        const SQLRETURN ret = getData(stmt_, number_, SQL_C_BINARY, buffer.data() + filled,
                                      static_cast<SQLLEN>(piece), &indicator);
        if (ret == SQL_NO_DATA)
            break;
        odbc::check(ret, SQL_HANDLE_STMT, stmt_);
        if (ret == SQL_SUCCESS_WITH_INFO) {
            filled += piece;
            continue;
        }
        filled += static_cast<std::size_t>(indicator);
        break;
    }
    buffer.setSize(filled);
}

void LargeObject::readAhead() {
    if (null_ || readAhead_ || taken_)
        return;
    text::ByteBuffer bytes;
    readBytes(bytes);
    readAhead_ = std::move(bytes);
}

bool LargeObject::readAheadWithin(std::size_t limit, std::size_t& kept) {
    if (null_ || readAhead_)
        return true;
    if (taken_ || !size_ || *size_ > limit)
        return false;
    readAhead();
    kept += *size_;
    return true;
}

std::u16string LargeObject::text() {
    take();
    return readText(stmt_, number_).value_or(std::u16string());
}

std::optional<std::u16string> readText(SQLHSTMT stmt, SQLUSMALLINT number) {
    std::u16string text;
    SQLWCHAR chunk[1024];
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN ret = getData(stmt, number, SQL_C_WCHAR, chunk, sizeof chunk, &indicator);
        if (ret == SQL_NO_DATA)
            break;
        odbc::check(ret, SQL_HANDLE_STMT, stmt);
        if (indicator == SQL_NULL_DATA)
            return std::nullopt;
        const std::size_t capacity = sizeof chunk / sizeof chunk[0] - 1;
        const std::size_t units =
            (indicator == SQL_NO_TOTAL ||
             static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR) > capacity)
                ? capacity
                : static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR);
        text.append(reinterpret_cast<const char16_t*>(chunk), units);
        if (ret == SQL_SUCCESS)
            break;
    }
    return text;
}

} // namespace quillmark::data
