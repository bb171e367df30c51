#include "Value.h"

namespace standin {

bool isInteger(SqlType t) {
    return t == SqlType::Int || t == SqlType::BigInt || t == SqlType::SmallInt ||
           t == SqlType::TinyInt || t == SqlType::Bit;
}
bool isCharacter(SqlType t) {
    return t == SqlType::NVarChar || t == SqlType::VarChar || t == SqlType::NText ||
           t == SqlType::Text;
}
bool isUnicode(SqlType t) {
    return t == SqlType::NVarChar || t == SqlType::NText;
}
bool isBinary(SqlType t) {
    return t == SqlType::VarBinary || t == SqlType::Image;
}
bool isLob(SqlType t) {
    return t == SqlType::NText || t == SqlType::Text || t == SqlType::Image;
}
bool isMax(const ColumnType& t) {
    return (t.type == SqlType::NVarChar || t.type == SqlType::VarChar ||
            t.type == SqlType::VarBinary) &&
           t.length == kMax;
}

std::string typeName(const ColumnType& t) {
    std::string base;
    switch (t.type) {
    case SqlType::Int:
        return "int";
    case SqlType::BigInt:
        return "bigint";
    case SqlType::SmallInt:
        return "smallint";
    case SqlType::TinyInt:
        return "tinyint";
    case SqlType::Bit:
        return "bit";
    case SqlType::NText:
        return "ntext";
    case SqlType::Text:
        return "text";
    case SqlType::Image:
        return "image";
    case SqlType::UniqueIdentifier:
        return "uniqueidentifier";
    case SqlType::Float:
        return "float";
    case SqlType::DateTime:
        return "datetime";
    case SqlType::NVarChar:
        base = "nvarchar";
        break;
    case SqlType::VarChar:
        base = "varchar";
        break;
    case SqlType::VarBinary:
        base = "varbinary";
        break;
    }
    return t.length == kMax ? base + "(max)" : base;
}

} // namespace standin
