#pragma once
// The one place that includes the ODBC headers, and the owning wrapper for their handles.

#ifdef _WIN32
#include <windows.h>
#endif
#include <optional>
#include <sql.h>
#include <sqlext.h>
#include <string>
#include <string_view>
#include <utility>

namespace quillmark::data::odbc {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t),
              "the layer passes UTF-16 text straight to ODBC");

// Owns one ODBC handle of a given type and frees it once.
template <SQLSMALLINT Type> class Handle {
  public:
    Handle() = default;
    explicit Handle(SQLHANDLE handle) noexcept : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    SQLHANDLE get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    // Forgets the handle without freeing it: for one the driver may still be using on another
    // thread, which is left allocated for good.
    void release() noexcept { handle_ = nullptr; }
    void reset() noexcept {
        if (handle_ != nullptr)
            SQLFreeHandle(Type, std::exchange(handle_, nullptr));
    }

  private:
    SQLHANDLE handle_ = nullptr;
};

using EnvHandle = Handle<SQL_HANDLE_ENV>;
using DbcHandle = Handle<SQL_HANDLE_DBC>;
using StmtHandle = Handle<SQL_HANDLE_STMT>;

inline SQLWCHAR* wide(std::u16string& text) {
    return reinterpret_cast<SQLWCHAR*>(text.data());
}
inline SQLWCHAR* wide(const std::u16string& text) {
    return reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(text.data()));
}

// The ODBC environment of the process, allocated on first use (ODBC 3 behaviour).
SQLHENV environment();

// Allocates a handle of `type` under `parent`; throws DataError with the driver's words.
SQLHANDLE allocate(SQLSMALLINT type, SQLHANDLE parent, SQLSMALLINT parentType);

// Throws DataError built from the handle's diagnostics unless `ret` succeeded.
void check(SQLRETURN ret, SQLSMALLINT handleType, SQLHANDLE handle);

// One diagnostic record of the handle, the first being 1; none past the last.
struct DiagnosticRecord {
    std::u16string sqlState;
    long nativeError = 0;
    std::u16string message; // without its "[vendor][driver]" prefixes
};
std::optional<DiagnosticRecord> diagnosticRecord(SQLSMALLINT handleType, SQLHANDLE handle,
                                                 SQLSMALLINT record);

// The handle's diagnostic records: messages without their "[vendor][driver]" prefixes, joined by CR
// LF.
struct Diagnostics {
    std::string message;
    std::string sqlState;
    long nativeError = 0;
};
Diagnostics diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);
// What a failure says when the driver gave it no words.
inline constexpr const char* noMessage = "The ODBC driver reported a failure without a message";
[[noreturn]] void fail(SQLSMALLINT handleType, SQLHANDLE handle);

} // namespace quillmark::data::odbc
