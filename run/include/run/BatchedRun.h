#pragma once

#include "convert/CodePage.h"
#include "convert/UnitFate.h"
#include "data/BatchUpdate.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "data/Statement.h"
#include "run/KeyRanges.h"
#include "run/Statements.h"
#include "text/ByteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmark::run {

// The target column's longest value, where the run knows it: a longer result is refused by the
// run itself, before it is sent, so that no engine can cut it short.
struct TargetLimit {
    std::size_t bytes = 0; // 0: no bound
    std::string column;    // for the message: "Target (varbinary(8))"
};

struct BatchedRunOptions {
    // Rows whose UPDATEs go to the server in one round trip, each batch one transaction; 1 runs
    // one UPDATE per row, each standing by itself, as the window does.
    std::size_t batch = 200;
    // A batch as one set-based UPDATE (joined to a VALUES list of its rows), or as one execution
    // of the single-row UPDATE per row in one request.
    bool setBased = true;
    // Bytes per row of the batch's buffers; a longer value is written on its own, streamed.
    std::size_t width = 8000;
    // Read and convert every row, write nothing, and count how each code unit fares.
    bool dryRun = false;
    KeyRange range;
    // The rows in the order of their key, so that every key up to the last one confirmed is done.
    bool ordered = false;
    TargetLimit target;
    // Each UPDATE writes a row only while it holds the source that was read (the server's hash of
    // it, read beside it, compared again), so that no row gets the bytes of another row that took
    // its key meanwhile. Off: by key alone.
    bool guard = true;
};

// How the window runs: one UPDATE a row, each standing by itself, written by its key alone (the
// window's SELECT and UPDATE keep their two columns and two parameters).
BatchedRunOptions oneRowAtATime();

// Rows sent whose answer never came (the link was lost, the statement cancelled): the server may
// have written some of them. The keys of the first and the last, in the order they were read.
struct RowsInDoubt {
    std::uint64_t rows = 0;
    data::RowKey firstKey;
    data::RowKey lastKey;
};

// What one run (or one range of it) did. Filled in as the run goes, so that it stays true when
// the run ends by an exception.
struct BatchedRunReport {
    std::uint64_t read = 0;        // rows fetched
    std::uint64_t nullSources = 0; // rows whose source is NULL, left alone
    // Rows the cursor reports deleted since it found them, or that were gone when read again by
    // their key for a long value: not converted, not written; the cursor gives no key for them.
    std::uint64_t deleted = 0;
    std::uint64_t converted = 0; // rows with a source value, narrowed
    std::uint64_t written = 0;   // rows the server reported written
    std::uint64_t units = 0;     // code units narrowed
    convert::FateCounts fates;   // dry run only
    // Rows the server refused, with its messages; the run ended after their batch. Rows too long
    // for the target are here too (a dry run keeps the first 10,000 of them).
    std::vector<data::RowFailure> failures;
    std::uint64_t tooLong = 0; // rows whose result the target cannot hold
    // Keys whose UPDATE ran but matched no row of the table: not written. With the guard, these
    // keys have no row any more (deleted, or given another key).
    std::vector<data::RowKey> unmatched;
    // Keys whose guarded UPDATE matched nothing although a row has the key: another session
    // changed its source, or gave the key to another row, since it was read. Not written.
    std::vector<data::RowKey> changed;
    RowsInDoubt inDoubt;
    // The last key of the last batch the server confirmed committed (of the rows read in key
    // order, every key up to it is done).
    std::optional<data::RowKey> lastConfirmed;
    // The rows of the batch in flight when the run failed, which the server rolled back: none of
    // them is written.
    RowsInDoubt rolledBack;
    // The server refused the set-based UPDATE itself, with these words: the rows went one
    // statement a row instead.
    std::optional<std::string> setRefused;
    bool stopped = false; // a stop was asked for and taken before the rows ran out

    // Where the run was when it ended by an exception: reading the rows, or writing them (the
    // row with this key alone, or a batch when there is none).
    enum class Step { Reading, Writing } step = Step::Reading;
    std::optional<data::RowKey> writingKey;
};

// Where a run reports to and learns that it is to stop; called on the run's own thread.
class BatchProgress {
  public:
    // Asked before every row, the first included: true ends the run there, after the rows
    // already read are written.
    virtual bool stopRequested() = 0;
    // After every row read and every batch written, with what this run has done so far.
    virtual void advanced(const BatchedRunReport& report) = 0;
    // After the server confirmed a batch committed, with `report.lastConfirmed` its last key.
    virtual void confirmed(const BatchedRunReport& report) { static_cast<void>(report); }
    // Just before rows go to the server, and with no rows once their answer is in: what would be
    // in doubt if the run were left while it waits.
    virtual void sending(const RowsInDoubt& rows) { static_cast<void>(rows); }
    // After a row's source is narrowed, with its key and the source's bytes, before it is
    // written: what the conversion loses in it can be told from these.
    virtual void converted(const data::RowKey& key, const text::ByteBuffer& source) {
        static_cast<void>(key);
        static_cast<void>(source);
    }
    // Whether the rows read before a failure are still written: yes unless a stop was asked for,
    // when the failure is most likely the cancel of a statement that took too long.
    virtual bool writeAfterFailure() { return !stopRequested(); }

  protected:
    ~BatchProgress() = default;
};

// The one run of the window and the command, over the rows of `options.range`: `query` reads key
// and source, `update` is prepared as the single-row UPDATE (the window's own statement, which
// with a batch of 1 writes every row), and batches go on `connection`, which must be connected
// and is the connection of both. Otherwise as convertInBatches.
void convertRows(data::Connection& connection, data::Query& query, data::Statement& update,
                 const TableNames& names, const convert::CodePage& codePage,
                 const BatchedRunOptions& options, BatchProgress& progress,
                 BatchedRunReport& report);

// The run over the rows of `options.range` on `connection`, which must be connected: reads key
// and source, narrows the source to `codePage`, and writes the rows `options.batch` at a time
// (through a server cursor, or beside a plain result set on a second session where the engine has
// no cursors). A row the server refuses ends the run after its batch, reported in `report`;
// whatever the data layer throws (DataError, FieldError) ends it too, after the rows read before
// it are written.
void convertInBatches(data::Connection& connection, const TableNames& names,
                      const convert::CodePage& codePage, const BatchedRunOptions& options,
                      BatchProgress& progress, BatchedRunReport& report);

} // namespace quillmark::run
