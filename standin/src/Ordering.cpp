#include "Ordering.h"

#include "SqlError.h"
#include "TypeConversion.h"

namespace standin {

namespace {

bool isNumber(SqlType t) {
    return isInteger(t) || t == SqlType::Float;
}

} // namespace

std::optional<int> compareOrdered(const Value& stored, const ColumnType& column,
                                  const Typed& operand) {
    if (stored.null || operand.value.null)
        return std::nullopt;
    const SqlType c = column.type, o = operand.type.type;
    if (!isNumber(c) || !isNumber(o))
        throw SqlError(
            40000, 1, 16,
            u"The stand-in orders numbers only; this comparison needs a numeric column.");
    if (c == SqlType::Float || o == SqlType::Float) {
        const double l = c == SqlType::Float ? stored.f : static_cast<double>(stored.i);
        const double r =
            o == SqlType::Float ? operand.value.f : static_cast<double>(operand.value.i);
        return l < r ? -1 : (l > r ? 1 : 0);
    }
    return stored.i < operand.value.i ? -1 : (stored.i > operand.value.i ? 1 : 0);
}

bool satisfies(const Value& stored, const ColumnType& column, CompareOp op, const Typed& operand) {
    switch (op) {
    case CompareOp::Equal:
        return matches(stored, column, operand);
    case CompareOp::NotEqual:
        return !stored.null && !operand.value.null && !matches(stored, column, operand);
    default:
        break;
    }
    const auto order = compareOrdered(stored, column, operand);
    if (!order)
        return false;
    switch (op) {
    case CompareOp::Less:
        return *order < 0;
    case CompareOp::LessEqual:
        return *order <= 0;
    case CompareOp::Greater:
        return *order > 0;
    case CompareOp::GreaterEqual:
        return *order >= 0;
    default:
        return false;
    }
}

} // namespace standin
