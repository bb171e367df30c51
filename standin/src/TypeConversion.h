#pragma once

#include "SqlAst.h"

#include <string>

namespace standin {

// What SQL Server refuses before running a statement: implicit conversions that don't exist.
void checkAssignable(const ColumnType& from, const ColumnType& to);
void checkComparable(const ColumnType& column, const ColumnType& operand);

// A value made fit for a column; throws 515, 8152, 245 and the like as SQL Server does.
Value assign(const Typed& src, const ColumnDef& column, const std::u16string& table, bool insert);

// CAST and CONVERT: also between binary and character data, byte for byte.
Typed convertExplicitly(const Typed& src, const ColumnType& to);

// WHERE column = operand, with SQL Server's conversion of the lower type to the higher.
bool matches(const Value& stored, const ColumnType& column, const Typed& operand);

// An operand as the column's index would hold it, when the comparison can use the index.
std::optional<std::string> indexKeyFor(const ColumnType& column, const Typed& operand);

std::u16string guidText(const std::string& bytes);
std::u16string displayText(const Typed& v); // a value as it appears in messages

} // namespace standin
