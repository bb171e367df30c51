#pragma once

#include "data/Connection.h"
#include "run/Statements.h"

#include <cstdint>
#include <optional>

namespace quillmark::run {

// What a run asks of the table before it starts.
struct TableFacts {
    std::int64_t rows = 0;
    std::int64_t rowsWithKey = 0; // rows whose key is not NULL
    std::optional<std::int64_t> minKey;
    std::optional<std::int64_t> maxKey;
};

// SELECT COUNT_BIG(*) FROM [table]. Throws what the data layer throws.
std::int64_t countRows(data::Connection& connection, const TableNames& names);
// The count and the key's bounds in one statement; a key that is no integer throws FieldError.
TableFacts keyFacts(data::Connection& connection, const TableNames& names);

} // namespace quillmark::run
