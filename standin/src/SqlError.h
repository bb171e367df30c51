#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace standin {

// An error as SQL Server reports it in an ERROR token.
struct SqlError : std::runtime_error {
    SqlError(std::int32_t number, std::uint8_t state, std::uint8_t severity, std::u16string text,
             bool terminatesStatement = false)
        : std::runtime_error("SQL error"), number(number), state(state), severity(severity),
          text(std::move(text)), terminatesStatement(terminatesStatement) {}
    std::int32_t number;
    std::uint8_t state;
    std::uint8_t severity;
    std::u16string text;
    // Followed by "The statement has been terminated." as SQL Server does after run-time errors.
    bool terminatesStatement;
};

// The client sent ATTENTION: the request ends with an acknowledgement.
struct Cancelled {};

namespace errors {
SqlError invalidObject(const std::u16string& name);
SqlError invalidColumn(const std::u16string& name);
SqlError syntax(const std::u16string& token);
SqlError implicitConversion(const std::string& from, const std::string& to);
SqlError truncated();
SqlError nullNotAllowed(const std::u16string& column, const std::u16string& table, bool insert);
SqlError conversionFailed(const std::string& fromType, const std::u16string& value,
                          const std::string& toType);
SqlError conversionOverflow(const std::string& fromType, const std::u16string& value,
                            const std::string& toType);
SqlError arithmeticOverflow(const std::string& type);
SqlError lockTimeout();
SqlError unknownSchema(const std::u16string& schema);
SqlError unknownProcedure(const std::u16string& name);
SqlError objectExists(const std::u16string& name);
SqlError cannotDrop(const std::u16string& name);
SqlError valueCountMismatch();
SqlError duplicateKey(const std::u16string& table, const std::u16string& key);
SqlError unknownDatabase(const std::u16string& name);
SqlError incompatibleCompare(const std::string& left, const std::string& right);
SqlError guidConversion();
SqlError operandClash(const std::string& from, const std::string& to);
SqlError noOpenTransaction(bool commit);
SqlError tooManyParameters();
SqlError ambiguousColumn(const std::u16string& name);
SqlError unboundIdentifier(const std::u16string& qualifier, const std::u16string& name);
} // namespace errors

} // namespace standin
