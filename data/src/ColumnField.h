#pragma once

#include "LargeObject.h"
#include "Odbc.h"
#include "Rowset.h"
#include "data/Query.h"

#include <cstdint>
#include <span>
#include <string>

namespace quillmark::data {

// One column of the current row. A row comes either from a block buffer (loadBound), or from the
// driver's current row (load), read before any other statement runs on the session; there only a
// large object's bytes wait until they are asked for, so they go straight into the caller's buffer.
class ColumnField {
  public:
    // `source` is the query whose row this is: a value that did not fit its block buffer is read
    // again from there.
    ColumnField(SQLHSTMT stmt, SQLUSMALLINT number, Query::Impl& source);

    // How a block fetch binds this column.
    Binding binding() const noexcept;

    // Reads what the driver's current row holds.
    void load();
    // After load(): reads a large object's bytes now if there are at most `limit` of them, so that
    // the driver can go on to the next row; whether the value is now held whole. Adds the bytes
    // held to `kept`.
    bool holdWithin(std::size_t limit, std::size_t& kept);
    // Takes the value from a block buffer; one that did not fit is read whole when asked for.
    void loadBound(SQLLEN length, const std::uint8_t* data, std::size_t capacity);
    // Whether the value is known whole without reading a large object, and equal to the other's.
    bool sameShortValue(const ColumnField& other) const;
    // Reads what the current row of `stmt`, a statement of the same columns, holds, a large object
    // included, so that `stmt` can be closed.
    void readFrom(SQLHSTMT stmt);
    // Binds this field's value, as it was read, as the first parameter of `stmt`, to find its row
    // again: a number as that number, text as that text. False when the value is not known whole
    // (NULL, or text longer than its buffer). The bound value lives in this field until it is
    // loaded again.
    bool bindAsKey(SQLHSTMT stmt);

    // What Field and BlobField answer.
    bool isNull() const;
    std::int32_t asInteger();
    RowKey asKey();
    std::int64_t asBigInteger();
    // Throws FieldError unless the column holds a large object.
    void checkLargeObject() const;
    void saveToStream(text::ByteBuffer& buffer);
    void asBinary(text::ByteBuffer& buffer);

    const ColumnDescription& description() const noexcept { return description_; }

  private:
    enum class Kind { Integer, Real, Guid, Text, LargeObject };

    // A bound value that is not all there.
    void needWhole();
    // A large object held whole in the block buffer as text, as the driver would give it.
    std::u16string boundText() const;

    SQLHSTMT stmt_;
    SQLUSMALLINT number_;
    Query::Impl& source_;
    Kind kind_ = Kind::Text;
    ColumnDescription description_;
    SQLSMALLINT sqlType_ = 0;
    std::size_t textUnits_ = 0; // what a block buffer holds of text

    bool null_ = true;
    std::int64_t integer_ = 0;
    double real_ = 0;
    std::u16string text_;
    SQLGUID guid_{};
    std::u16string keyText_; // text bound as a key
    SQLLEN keyLength_ = 0;   // of the value bound as a key
    struct KeyBinding {
        SQLHSTMT stmt = nullptr;
        SQLSMALLINT cType = 0, type = 0;
        SQLULEN size = 0;
        SQLPOINTER value = nullptr;
        bool operator==(const KeyBinding&) const = default;
    };
    KeyBinding keyBinding_;
    LargeObject large_;
    // From a block buffer: the value's bytes there, and whether they are all of it.
    bool bound_ = false;
    bool partial_ = false;
    std::span<const std::uint8_t> boundBytes_;
};

} // namespace quillmark::data
