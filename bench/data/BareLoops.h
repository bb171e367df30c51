#pragma once

#include <cstdint>

// Loops a user could write straight on ODBC over table t of the bench's stand-in, each narrowing
// every row's source into its target as a run does; both return the rows written.

// The statements of a run: a read-only server cursor read 64 rows per fetch, the prepared UPDATE
// executed on the same session between fetches; without `serverCursor`, as a run reads where the
// server has none: a plain result set on one session, the same UPDATE on another.
long bareLoopSameStatements(std::uint16_t port, bool serverCursor = true);

// The fastest pattern: the SELECT as a plain result set on one session, the prepared UPDATE on a
// second one, its buffer bound with its size.
long bareLoopTwoSessions(std::uint16_t port);

// Every target back to NULL, so that the next loop has to write all of them.
void clearTargets(std::uint16_t port);

// Throws unless every row's target holds its source narrowed under code page 1252.
void checkTargets(std::uint16_t port, long rows);

// The mean time of a request and its answer (an empty batch), in milliseconds.
double roundTripMs(std::uint16_t port);
