#pragma once

#include "convert/ByteBuffer.h"
#include "data/Connection.h"
#include "data/UsageError.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::data {

// Text is declared varchar(8000), WideText nvarchar(4000).
enum class ParamType { Unknown, Blob, Integer, Text, WideText };

class Param {
  public:
    virtual ~Param() = default;
    virtual void setDataType(ParamType type) = 0;
    // Takes the whole buffer from its first byte; an empty buffer leaves the parameter NULL.
    // The bytes are not copied: keep the buffer unchanged until execute() has returned.
    virtual void loadFromStream(const convert::ByteBuffer& buffer) = 0;
    virtual void setAsInteger(std::int32_t value) = 0;
    // For a Text or WideText parameter (WideText when none is set). Throws UsageError for a value
    // longer than the declared type holds.
    virtual void setAsText(std::u16string_view value) = 0;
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
