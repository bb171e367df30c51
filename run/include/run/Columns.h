#pragma once

#include "data/ColumnDescription.h"
#include "data/Connection.h"
#include "run/Statements.h"

#include <optional>
#include <string>
#include <string_view>

namespace quillmark::run {

// The three columns of a run, as the server describes them.
struct RunColumns {
    data::ColumnDescription key;
    data::ColumnDescription source;
    data::ColumnDescription target;
};

// SELECT TOP (0) [key], [source], [target] FROM [table]: one statement that returns no row and
// writes nothing. Throws what the data layer throws (an unknown table or column among them).
RunColumns describeColumns(data::Connection& connection, const TableNames& names);

// Whether two names, as typed, name one column: as SQL Server compares names, blanks at the end
// do not count, and in its usual case-insensitive collations neither does case (ASCII letters).
bool sameColumn(std::u16string_view a, std::u16string_view b);

// Whether the server can hash the source for the guard (BatchedRunOptions::guard): HASHBYTES takes
// varchar, nvarchar and varbinary, not text, ntext or image.
bool hashable(const data::ColumnDescription& source);

// The refusal of a target that is the key column, which the UPDATE finds its rows by: writing
// into it would give rows keys they never had. Empty when the two differ.
std::optional<std::string> keyAsTargetRefusal(const TableNames& names);

} // namespace quillmark::run
