#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Odbc.h"
#include "data/Query.h"

namespace quillmark::data {

// One column of the current row. Values are taken from the driver when the row is fetched, before
// any other statement runs on the session; only a large object's bytes wait for saveToStream, so
// they go straight into the caller's buffer.
class ColumnField final : public Field, public BlobField {
public:
    ColumnField(SQLHSTMT stmt, SQLUSMALLINT number);

    // Reads what the new row holds.
    void load();

    bool isNull() const override { return null_; }
    std::int32_t asInteger() const override;
    const BlobField& asBlob() const override;

    std::size_t blobSize() const override;
    void saveToStream(ByteBuffer& buffer) const override;

private:
    enum class Kind { Integer, Real, Guid, Text, LargeObject };

    std::u16string readText() const;
    void readBytes(ByteBuffer& buffer) const;

    SQLHSTMT stmt_;
    SQLUSMALLINT number_;
    Kind kind_ = Kind::Text;

    bool null_ = true;
    std::int64_t integer_ = 0;
    double real_ = 0;
    std::u16string text_;
    // A large object's length as the driver told it; empty when the driver can't tell in advance.
    std::optional<std::size_t> size_;
    // Bytes read ahead, when their length had to be learnt by reading them.
    mutable std::optional<ByteBuffer> readAhead_;
    mutable bool consumed_ = false;
};

// The text of a value, parsed as a signed 32-bit integer the way a user would write it: optional
// spaces around, an optional sign, decimal digits, and (for decimal numbers) only zeros after a
// point. Anything else fails with "'<text>' is not a valid integer value".
std::int32_t parseInteger(std::u16string_view text);

} // namespace quillmark::data
