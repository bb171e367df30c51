#pragma once

#include "LargeObject.h"
#include "Odbc.h"
#include "data/Query.h"

#include <cstdint>
#include <string>

namespace quillmark::data {

// One column of the current row. Values are taken from the driver when the row is fetched, before
// any other statement runs on the session; only a large object's bytes wait until they are asked
// for, so they go straight into the caller's buffer.
class ColumnField final : public Field, public BlobField {
  public:
    ColumnField(SQLHSTMT stmt, SQLUSMALLINT number);

    // Reads what the new row holds.
    void load();

    bool isNull() const override;
    std::int32_t asInteger() override;
    BlobField& asBlob() override;

    std::size_t blobSize() override { return large_.size(); }
    void saveToStream(ByteBuffer& buffer) override { large_.copyTo(buffer); }

  private:
    enum class Kind { Integer, Real, Guid, Text, LargeObject };

    SQLHSTMT stmt_;
    SQLUSMALLINT number_;
    Kind kind_ = Kind::Text;

    bool null_ = true;
    std::int64_t integer_ = 0;
    double real_ = 0;
    std::u16string text_;
    LargeObject large_;
};

} // namespace quillmark::data
