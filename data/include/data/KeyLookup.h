#pragma once

#include "data/Connection.h"
#include "data/RowKey.h"

#include <memory>
#include <string>

namespace quillmark::data {

// Whether the table has a row with a key now: asked once after a guarded UPDATE matched nothing,
// to tell a key that is gone from a row whose source changed. On the writing session, so it never
// waits for the read.
class KeyLookup {
  public:
    // `sql` selects the rows whose key equals its one "?" (a column of them is enough).
    KeyLookup(Connection& connection, std::u16string sql);
    ~KeyLookup();
    KeyLookup(const KeyLookup&) = delete;
    KeyLookup& operator=(const KeyLookup&) = delete;

    // The key goes as an integer, or as text of its column's kind. Throws DataError.
    bool exists(const RowKey& key);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quillmark::data
