#pragma once

#include <stdexcept>

namespace quillmark::data {

// The layer used in a way it does not allow (a query read past its rows, a parameter that does
// not exist, a statement run before its connection is open): a fault of the calling code, not of
// the server, so it is kept apart from DataError.
class UsageError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

} // namespace quillmark::data
