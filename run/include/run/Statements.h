#pragma once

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

// SELECT [key], [source] FROM [table]
std::u16string selectSql(const TableNames& names);

// SELECT [key], [source] FROM [table] WHERE [key] = ?: the row read again by its key.
std::u16string rowByKeySql(const TableNames& names);

// UPDATE [table] SET [target] = :content WHERE [key] = :key; "content" is parameter 0, "key" 1.
std::u16string updateSql(const TableNames& names);

// One UPDATE for `rows` rows at once, joined to their values: UPDATE t SET t.[target] = v.[c]
// FROM [table] AS t JOIN (VALUES (:key, :content), ...) AS v([k], [c]) ON t.[key] = v.[k]. The
// n-th ":key" and the n-th ":content" are the n-th row's.
std::u16string setUpdateSql(const TableNames& names, std::size_t rows);

} // namespace quillmark::run
