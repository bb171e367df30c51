#pragma once

#include "data/ColumnDescription.h"
#include "data/Connection.h"
#include "data/DataError.h"
#include "data/RowKey.h"
#include "text/ByteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quillmark::data {

class ColumnField;

// A large-object field of the current row. The driver hands its bytes over once: reading them
// takes them from the row.
class BlobField {
  public:
    bool isNull() const;
    // Replaces the buffer's content with the value's bytes, exactly as stored.
    void saveToStream(text::ByteBuffer& buffer);

  private:
    friend class Field;
    explicit BlobField(ColumnField& column) noexcept : column_(&column) {}
    ColumnField* column_;
};

// A field of the current row.
class Field {
  public:
    bool isNull() const;
    // Throws FieldError "'<value>' is not a valid integer value" for text that is no number, a
    // number outside the 32-bit range or a uniqueidentifier; a NULL is an error too.
    std::int32_t asInteger();
    // The value as the key of an UPDATE: asInteger()'s number, checked as it checks it, and for a
    // column of a character type also the text as read.
    RowKey asKey();
    // The same for a 64-bit integer (a count): a number column's value whole, other kinds as
    // asInteger() reads them.
    std::int64_t asBigInteger();
    // Throws FieldError "Invalid class typecast" unless the column is varbinary(max), image,
    // nvarchar(max), ntext, varchar(max) or text.
    BlobField& asBlob();
    // Replaces the buffer's content with the bytes of a binary column short of (max), such as a
    // hash the server computed; a NULL leaves it empty. Throws FieldError "Invalid class typecast"
    // for a column of another type.
    void asBinary(text::ByteBuffer& buffer);

  private:
    friend class Query;
    explicit Field(ColumnField& column) noexcept : column_(&column), blob_(column) {}
    ColumnField* column_;
    BlobField blob_;
};

// A SELECT read forward only, a block of rows at a time, without holding the table in memory.
class Query {
  public:
    explicit Query(Connection& connection);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Every assignment closes the query, so the next open() starts from the first row.
    // `rowByKeySql` selects the same columns of the rows whose first column equals its one
    // parameter: a value too long for the block's buffer is read again by it, and the block's
    // place in the result stays as it is. The row read again must have the block's key; its other
    // values are taken as it holds them then, all read together.
    void setSql(const std::u16string& sql, const std::u16string& rowByKeySql = {});

    void open();
    void close() noexcept;
    bool eof() const;
    void next();
    // Throws UsageError past the last row or the last column.
    Field& field(std::size_t index);
    // Whether the server cursor reports the current row deleted since the cursor found it: the
    // driver's row status says so, or (FreeTDS passes the server's status on as a row of NULLs)
    // every column of the row is NULL. Its fields hold no value of the row.
    bool rowDeleted() const;
    // What the driver says of a column of the open query, with or without a current row. Throws
    // UsageError past the last column or when the query is not open.
    ColumnDescription describe(std::size_t index) const;

  private:
    friend class ColumnField;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quillmark::data
