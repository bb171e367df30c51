#pragma once

#include "Odbc.h"

namespace quillmark::data {

// Marks a handle as waiting on the server for as long as the object lives, so that
// cancelStatementsInFlight() can reach it from another thread.
class InFlight {
  public:
    explicit InFlight(SQLHANDLE handle);
    ~InFlight();
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

  private:
    SQLHANDLE handle_;
};

} // namespace quillmark::data
