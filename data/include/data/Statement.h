#pragma once

#include "data/Connection.h"
#include "data/DataError.h"
#include "text/ByteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::data {

// Text is declared varchar(8000), WideText nvarchar(4000).
enum class ParamType { Unknown, Blob, Integer, Text, WideText };

// A parameter of a Statement, bound to the driver from its own members.
class Param {
  public:
    void setDataType(ParamType type) { type_ = type; }
    // Takes the whole buffer from its first byte; an empty buffer leaves the parameter NULL.
    // The bytes are not copied: keep the buffer unchanged until execute() has returned.
    void loadFromStream(const text::ByteBuffer& buffer);
    void setAsInteger(std::int32_t value);
    // For a Text or WideText parameter (WideText when none is set). Throws UsageError for a value
    // longer than the declared type holds.
    void setAsText(std::u16string_view value);

  private:
    friend class Statement;
    Param() = default;

    // Binds once per preparation: FreeTDS prepares the statement again after every new binding.
    // A large object's bytes are handed over at execution time, so the binding never changes.
    // `stmt` is the driver's statement handle.
    void bind(void* stmt, std::uint16_t number);
    bool boundAsIs() const noexcept { return bound_ == type_; }
    // Just before execution: NULL for an empty buffer, else the bytes follow when asked for.
    void arm() noexcept;
    // The driver call's return (SQLRETURN); called inside the statement's one call on the server.
    short putData(void* stmt) const;
    std::size_t declaredUnits() const noexcept { return type_ == ParamType::Text ? 8000 : 4000; }

    ParamType type_ = ParamType::Unknown;
    ParamType bound_ = ParamType::Unknown;
    std::span<const std::uint8_t> bytes_;
    std::int32_t integer_ = 0;
    std::vector<char16_t> text_;
    // The driver's length and indicator words (SQLLEN).
    std::ptrdiff_t textBytes_ = 0;
    std::ptrdiff_t indicator_ = 0;
};

// A prepared statement with parameters written "?" in its text, numbered from 0 in the order they
// appear.
// It runs on the connection of the query that is still delivering rows, and never waits on it.
class Statement {
  public:
    explicit Statement(Connection& connection);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // A new text, with this many "?" markers, discards the earlier preparation.
    void setSql(const std::u16string& sql, std::size_t parameters);
    // Throws UsageError for a parameter the text does not have.
    Param& param(std::size_t index);
    void prepare();
    // Auto-commit: each execution stands by itself. Returns the rows the statement changed as the
    // server counts them, or -1 where the server gives no count.
    std::int64_t execute();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quillmark::data
