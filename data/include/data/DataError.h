#pragma once

#include <stdexcept>
#include <string>

namespace quillmark::data {

// The data layer's failures.

// What the server or the driver said: the server's own messages joined by CR LF with the driver's
// "[vendor][driver]" prefixes removed, or the layer's own words ("Required provider is not
// installed"). The text is what the user sees.
class DataError : public std::runtime_error {
  public:
    explicit DataError(const std::string& message, std::string sqlState = {}, long nativeError = 0)
        : std::runtime_error(message), sqlState_(std::move(sqlState)), nativeError_(nativeError) {}

    const std::string& sqlState() const noexcept { return sqlState_; }
    long nativeError() const noexcept { return nativeError_; }

  private:
    std::string sqlState_;
    long nativeError_;
};

// A row read again by its key (its value was too long for the block) is no longer there: another
// session deleted it, or gave it another key, since its block was read.
class RowDeleted : public DataError {
  public:
    RowDeleted()
        : DataError(
              "A row of the table was deleted while it was being read; run the conversion again") {}
};

// Whether a statement that ended with `error` may or may not have been carried out by the server:
// the link was lost or the statement was cancelled while it waited for the answer.
bool leavesOutcomeUnknown(const DataError& error) noexcept;

// A value asked for in a form it cannot take: "Invalid class typecast" for blob access to a column
// that is no large object, "'<value>' is not a valid integer value" for a key that is no 32-bit
// integer.
class FieldError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The layer used in a way it does not allow (a query read past its rows, a parameter that does
// not exist, a statement run before its connection is open): a fault of the calling code, not of
// the server, so it is kept apart from DataError.
class UsageError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

} // namespace quillmark::data
