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

// Whether the driver was asked to cancel `handle` from another thread during its current (or
// last) call on the server.
bool cancelledInFlight(SQLHANDLE handle) noexcept;

// Marks a statement as reading (a SELECT executed or fetched) for as long as the object lives, so
// that cancelReadsInFlight() can reach it: cancelling a read loses nothing written.
class Reading {
  public:
    explicit Reading(SQLHANDLE handle);
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

  private:
    SQLHANDLE handle_;
};

} // namespace quillmark::data
