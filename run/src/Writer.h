#pragma once

#include "RowLoop.h"
#include "data/BatchUpdate.h"
#include "data/Connection.h"
#include "data/DataError.h"
#include "data/KeyLookup.h"
#include "data/RowKey.h"
#include "data/Statement.h"
#include "run/BatchedRun.h"
#include "text/ByteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillmark::run {

// The writes of one run. Rows gather in a batch and go when it is full, as one set-based UPDATE
// (or one request of single-row UPDATEs), each batch one transaction under XACT_ABORT, so that
// a batch is written whole or not at all. A value too long for the batch's buffers goes on its
// own, streamed, at the end of the transaction of the rows gathered before it; with a batch of
// 1 every row goes so, standing by itself.
class Writer final : public RowSink {
  public:
    Writer(data::Connection& connection, data::Statement& update, const TableNames& names,
           const BatchedRunOptions& options, BatchProgress& progress, BatchedRunReport& report);

    // Returns false when a row was refused: the run ends there.
    bool write(const text::ByteBuffer& content, const data::RowKey& key,
               const text::ByteBuffer& hash) override;

    // Sends the rows gathered, the last of the run. Returns false when the server refused one of
    // them.
    bool flush() override;

  private:
    // A value that goes on its own at the end of a transaction.
    struct Long {
        const text::ByteBuffer* content = nullptr;
        const data::RowKey* key = nullptr;
        const text::ByteBuffer* hash = nullptr;
    };

    // What a transaction writes once committed.
    struct Pending {
        std::uint64_t written = 0;
        std::vector<data::RowKey> unmatched;
    };

    // One transaction: the rows gathered, then the long value if any, then the commit (with the
    // begin of the next when more rows follow).
    bool send(Long longRow, bool more);

    // The session was given up while rows were on their way: the server may still write them,
    // and the message says which.
    [[noreturn]] void givenUp(const RowsInDoubt& unit);

    const text::ByteBuffer* guard(const text::ByteBuffer& hash) const;

    // Keys whose UPDATE matched nothing. Without the guard that says the key is gone; with it,
    // the key is looked up once to tell a key gone from a row changed.
    void unmatched(const std::vector<data::RowKey>& keys);

    data::KeyLookup& lookup();

    void confirm(const data::RowKey& lastKey);

    // The transaction failed. The server undid it (a lost link ends it there, XACT_ABORT undoes it
    // on any error, and what is left open is rolled back here): nothing of it is written. A row
    // the server refused is found by writing the rows again one statement a row, each standing by
    // itself, so that the others are written and the refused one named.
    bool failed(const data::DataError& e, const RowsInDoubt& unit, std::size_t gathered,
                Long longRow, bool rowRefused);

    // One row through the single-row UPDATE, which streams a value of any length.
    bool writeAlone(const text::ByteBuffer& content, const data::RowKey& key,
                    const text::ByteBuffer& hash);

    // Prepared afresh for each run, when the first row needs it.
    data::Statement& single();

    data::Connection& connection_;
    data::Statement& single_;
    bool singlePrepared_ = false;
    const TableNames& names_;
    const bool guard_;
    BatchProgress& progress_;
    BatchedRunReport& report_;
    std::unique_ptr<data::BatchUpdate> batch_;
    std::unique_ptr<data::KeyLookup> lookup_;
};

} // namespace quillmark::run
