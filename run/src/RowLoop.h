#pragma once

#include "convert/CodePage.h"
#include "convert/UnitFate.h"
#include "data/Query.h"
#include "data/Statement.h"
#include "run/BatchedRun.h"
#include "text/ByteBuffer.h"

#include <cstdint>

namespace quillmark::run {

// Where the loop's narrowed rows go: written one at a time or gathered into batches.
class RowSink {
  public:
    // Returns false when the server refused a row: the loop ends there. `hash` is the source's hash
    // as the server gave it beside the source, empty where the run is not guarded.
    virtual bool write(const text::ByteBuffer& content, const data::RowKey& key,
                       const text::ByteBuffer& hash) = 0;
    // Sends what is gathered; false when the server refused a row of it.
    virtual bool flush() = 0;

  protected:
    ~RowSink() = default;
};

// Prepares `update` as the run's single-row UPDATE, which streams the content of any length;
// `guarded`, it writes only a row that still holds the source whose hash it is given.
void prepareUpdate(data::Statement& update, const TableNames& names, bool guarded = false);
// Writes one row through a statement prepared by prepareUpdate: the key goes as an integer, or as
// text of its column's kind when it was read as text; `hash`, for a guarded statement, is the
// source's hash as read. Returns whether the server says it changed a row (or gives no count);
// false when no row has the key (and the hash) any more.
bool writeRow(data::Statement& update, const text::ByteBuffer& content, const data::RowKey& key,
              const text::ByteBuffer* hash = nullptr);

// The one row loop of the window and the command: from the query's first row on, asks for a
// stop before every row, skips a NULL source, reads the key, narrows the source and hands the
// bytes to `sink` (or, with no sink, counts the units' fates into the report). A result longer
// than `limit` is refused there, named by its key: a dry run counts it and goes on, a run flushes
// the rows before it and ends. Rows read before a failure are flushed before the failure goes on.
// `guarded`: the query's third column is the source's hash, handed to the sink with the row.
void loopRows(data::Query& query, const convert::CodePage& codePage, RowSink* sink,
              BatchProgress& progress, BatchedRunReport& report, const TargetLimit& limit = {},
              bool guarded = false);

} // namespace quillmark::run
