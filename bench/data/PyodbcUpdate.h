#pragma once

#include <cstdint>
#include <string>

// pyodbc_update.py over table t of the bench's stand-in, in a python3 process of its own.

// Why the script cannot run here, or empty.
std::string pyodbcMissing();

// One run of the script in `mode` ("loop" or "executemany") through `port`; throws unless it
// wrote `rows` rows. Returns the seconds it measured itself, from its SELECT to its last UPDATE.
double pyodbcUpdate(const std::string& mode, std::uint16_t port, long rows);
