#include "SqlError.h"

#include "Text.h"

namespace standin::errors {

SqlError invalidObject(const std::u16string& name) {
    return {208, 1, 16, u"Invalid object name '" + name + u"'."};
}
SqlError invalidColumn(const std::u16string& name) {
    return {207, 1, 16, u"Invalid column name '" + name + u"'."};
}
SqlError syntax(const std::u16string& token) {
    return {102, 1, 15, u"Incorrect syntax near '" + token + u"'."};
}
SqlError implicitConversion(const std::string& from, const std::string& to) {
    return {257, 3, 16,
            u"Implicit conversion from data type " + toUtf16(from) + u" to " + toUtf16(to) +
                u" is not allowed. Use the CONVERT function to run this query."};
}
SqlError truncated() {
    return {8152, 14, 16, u"String or binary data would be truncated.", true};
}
SqlError nullNotAllowed(const std::u16string& column, const std::u16string& table, bool insert) {
    return {515, 2, 16,
            u"Cannot insert the value NULL into column '" + column + u"', table '" + table +
                u"'; column does not allow nulls. " + (insert ? u"INSERT" : u"UPDATE") + u" fails.",
            true};
}
SqlError conversionFailed(const std::string& fromType, const std::u16string& value,
                          const std::string& toType) {
    return {245, 1, 16,
            u"Conversion failed when converting the " + toUtf16(fromType) + u" value '" + value +
                u"' to data type " + toUtf16(toType) + u"."};
}
SqlError conversionOverflow(const std::string& fromType, const std::u16string& value,
                            const std::string& toType) {
    return {248, 1, 16,
            u"The conversion of the " + toUtf16(fromType) + u" value '" + value +
                u"' overflowed an " + toUtf16(toType) + u" column."};
}
SqlError arithmeticOverflow(const std::string& type) {
    return {8115, 2, 16,
            u"Arithmetic overflow error converting expression to data type " + toUtf16(type) + u".",
            true};
}
SqlError unknownSchema(const std::u16string& schema) {
    return {2760, 1, 16,
            u"The specified schema name \"" + schema +
                u"\" either does not exist or you do not have permission to use it."};
}
SqlError lockTimeout() {
    return {1222, 45, 16, u"Lock request time out period exceeded.", true};
}
SqlError unknownProcedure(const std::u16string& name) {
    return {2812, 62, 16, u"Could not find stored procedure '" + name + u"'."};
}
SqlError objectExists(const std::u16string& name) {
    return {2714, 6, 16, u"There is already an object named '" + name + u"' in the database."};
}
SqlError cannotDrop(const std::u16string& name) {
    return {3701, 5, 11,
            u"Cannot drop the table '" + name +
                u"', because it does not exist or you do not have permission."};
}
SqlError valueCountMismatch() {
    return {213, 1, 16,
            u"Column name or number of supplied values does not match table definition."};
}
SqlError duplicateKey(const std::u16string& table, const std::u16string& key) {
    return {2627, 1, 14,
            u"Violation of PRIMARY KEY constraint 'PK_" + table +
                u"'. Cannot insert duplicate key in object 'dbo." + table +
                u"'. The duplicate key value is (" + key + u").",
            true};
}
SqlError unknownDatabase(const std::u16string& name) {
    return {911, 1, 16,
            u"Database '" + name +
                u"' does not exist. Make sure that the name is entered correctly."};
}
SqlError incompatibleCompare(const std::string& left, const std::string& right) {
    return {402, 1, 16,
            u"The data types " + toUtf16(left) + u" and " + toUtf16(right) +
                u" are incompatible in the equal to operator."};
}
SqlError guidConversion() {
    return {8169, 2, 16,
            u"Conversion failed when converting from a character string to uniqueidentifier."};
}
SqlError operandClash(const std::string& from, const std::string& to) {
    return {206, 2, 16,
            u"Operand type clash: " + toUtf16(from) + u" is incompatible with " + toUtf16(to)};
}
SqlError noOpenTransaction(bool commit) {
    return {commit ? 3902 : 3903, 1, 16,
            std::u16string(u"The ") + (commit ? u"COMMIT" : u"ROLLBACK") +
                u" TRANSACTION request has no corresponding BEGIN TRANSACTION."};
}

SqlError tooManyParameters() {
    return {8003, 1, 16,
            u"The incoming request has too many parameters. The server supports a maximum of 2100 "
            u"parameters. Reduce the number of parameters and resend the request."};
}
SqlError ambiguousColumn(const std::u16string& name) {
    return {209, 1, 16, u"Ambiguous column name '" + name + u"'."};
}
SqlError unboundIdentifier(const std::u16string& qualifier, const std::u16string& name) {
    return {4104, 1, 16,
            u"The multi-part identifier \"" + qualifier + u"." + name + u"\" could not be bound."};
}

} // namespace standin::errors
