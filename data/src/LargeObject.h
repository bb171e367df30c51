#pragma once

#include "Odbc.h"
#include "text/ByteBuffer.h"

#include <cstddef>
#include <optional>
#include <string>

namespace quillmark::data {

// One large-object column of the current row, read with SQLGetData. The driver gives its bytes
// once, in order, so reading them takes them: the length comes first, the bytes go straight into
// the caller's buffer, or are read ahead where the statement is closed before they are asked for.
class LargeObject {
  public:
    LargeObject(SQLHSTMT stmt, SQLUSMALLINT number) : stmt_(stmt), number_(number) {}

    // Starts on the new row: learns whether the value is NULL and, where the driver tells, its
    // length.
    void start();
    bool isNull() const noexcept { return null_; }
    // Replaces the buffer's content with the value's bytes, exactly as stored.
    void copyTo(text::ByteBuffer& buffer);
    // The value as UTF-16 text (for a key held in a large-object column).
    std::u16string text();
    // Reads the bytes now and keeps them, so that the statement can be closed.
    void readAhead();
    // The same for a value whose announced length is at most `limit`; whether the value is now
    // kept (a NULL one too), and adds the bytes kept to `kept`.
    bool readAheadWithin(std::size_t limit, std::size_t& kept);

  private:
    void take();
    void readBytes(text::ByteBuffer& buffer);

    SQLHSTMT stmt_;
    SQLUSMALLINT number_;
    bool null_ = true;
    // The length as the driver told it; empty when it can't tell in advance.
    std::optional<std::size_t> size_;
    // Bytes read ahead, for a statement closed before they are asked for.
    std::optional<text::ByteBuffer> readAhead_;
    bool taken_ = false;
};

// A column's whole value as UTF-16 text, read in pieces; empty optional for NULL.
std::optional<std::u16string> readText(SQLHSTMT stmt, SQLUSMALLINT number);

} // namespace quillmark::data
