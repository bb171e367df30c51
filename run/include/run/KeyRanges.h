#pragma once

#include "data/Connection.h"
#include "run/Statements.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmark::run {

// The keys of one part of a run: those at least `from` and below `to`; a missing end is open.
struct KeyRange {
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;

    bool whole() const noexcept { return !from && !to; }
    // "[from, to)" for messages, with "..." for an open end.
    std::string text() const;
};

// SELECT [key], [source] FROM [table], restricted to the range (the whole table when it has no
// ends); `ordered` adds ORDER BY [key], so that the rows done are those up to a key; `guarded`
// reads the source's hash too.
std::u16string selectSql(const TableNames& names, const KeyRange& range, bool ordered = false,
                         bool guarded = false);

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

// The span from the smallest to the largest key cut into `parts` ranges of equal width (fewer when
// the span holds fewer keys): the first range is open below, the last open above, so each row
// with a key lies in exactly one. No bounds (an empty table): one whole range.
std::vector<KeyRange> splitKeys(std::optional<std::int64_t> minKey,
                                std::optional<std::int64_t> maxKey, unsigned parts);

} // namespace quillmark::run
