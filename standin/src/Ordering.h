#pragma once

#include "SqlAst.h"

#include <optional>

namespace standin {

// The order of a stored value against an operand, as "column < operand" and MIN/MAX see it:
// negative, zero or positive; nothing when either side is NULL. Numbers only: the key ranges and
// the key's bounds that clients ask for are numeric.
std::optional<int> compareOrdered(const Value& stored, const ColumnType& column,
                                  const Typed& operand);

// Whether "stored op operand" holds; NULL on either side never does.
bool satisfies(const Value& stored, const ColumnType& column, CompareOp op, const Typed& operand);

} // namespace standin
