#pragma once

#include "run/KeyRanges.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmark::run {

// The names a run works on, exactly as typed (no trimming, no database prefix).
struct TableNames {
    std::u16string table;
    std::u16string key;
    std::u16string source;
    std::u16string target;
    // The table's schema; empty: none named (the window's case), the login's default schema.
    std::u16string schema = {};
};

// A name as a delimited identifier: in square brackets, every "]" inside doubled, so whatever is
// typed stays one name (a dot included).
std::u16string delimited(std::u16string_view name);

// The table as the statements name it: [schema].[table], or [table] without a schema, each part
// delimited on its own.
std::u16string tableSql(const TableNames& names);

// HASHBYTES('SHA2_256', [source]) (with `alias`, "t.[source]"): the server's digest of the source
// as it stores it. The SELECT reads it beside the source and the UPDATE compares it again, so a
// row is written only while it holds the source that was read; both sides are the server's own,
// whatever bytes it keeps the text in.
std::u16string sourceHashSql(const TableNames& names, std::u16string_view alias = {});

// SELECT [key], [source] FROM [table], and the source's hash as a third column where `guarded`.
std::u16string selectSql(const TableNames& names, bool guarded = false);

// SELECT [key], [source] FROM [table], restricted to the range (the whole table when it has no
// ends); `ordered` adds ORDER BY [key], so that the rows done are those up to a key; `guarded`
// reads the source's hash too.
std::u16string selectSql(const TableNames& names, const KeyRange& range, bool ordered = false,
                         bool guarded = false);

// The same columns of the rows whose key equals the one parameter: the row read again by its key.
std::u16string rowByKeySql(const TableNames& names, bool guarded = false);

// SELECT [key] FROM [table] WHERE [key] = ?: whether a key still has a row.
std::u16string keyLookupSql(const TableNames& names);

// UPDATE [table] SET [target] = ? WHERE [key] = ?, and AND <the source's hash> = ? where
// `guarded`: the content, the key and the hash, in that order.
std::u16string updateSql(const TableNames& names, bool guarded = false);

// One UPDATE for `rows` rows at once, joined to their values: UPDATE t SET t.[target] = v.[c]
// FROM [table] AS t JOIN (VALUES (?, ?), ...) AS v([k], [c]) ON t.[key] = v.[k], each row its key
// and its content; `guarded`, each row a third value, the hash, and the join compares it too.
std::u16string setUpdateSql(const TableNames& names, std::size_t rows, bool guarded = false);

} // namespace quillmark::run
