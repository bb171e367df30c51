#pragma once

#include "data/Connection.h"
#include "data/DataError.h"
#include "data/RowKey.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillmark::data {

// A row of a batch that the server refused, with its message.
struct RowFailure {
    std::size_t index = 0; // in the order the rows were added
    RowKey key;
    std::string message;
    std::string sqlState;
};

// A row of a batch whose UPDATE the server ran but that matched no row of the table (deleted or
// given another key since it was read).
struct RowUnmatched {
    std::size_t index = 0;
    RowKey key;
};

// What the server reported for one batch.
struct BatchOutcome {
    std::size_t written = 0;          // rows the server reported done that matched a row
    std::vector<RowFailure> failures; // rows it refused
    std::vector<RowUnmatched> unmatched;
    // The request as a whole failed (the link, a cancel, the preparation): the driver's or the
    // server's words, with the SQLSTATE. Rows reported before the failure are still counted.
    std::optional<DataError> requestFailure;
    // Rows, from the index `inDoubtFrom` to the end of the batch, that were sent but whose answer
    // never came: the server may have written some of them.
    std::size_t inDoubtFrom = 0;
    std::size_t inDoubt = 0;
    RowKey firstKeyInDoubt;
    RowKey lastKeyInDoubt;
    // The server refused the one set-based statement of the batch (a value, a constraint, its
    // text or a permission): no row of it is written.
    bool statementRefused = false;
};

// The run's UPDATE of a row's content (a binary large object) by its key (an integer or, for a key
// column of a character type, text of that type), and where guarded by the source's hash as read,
// executed for many rows in one round trip: the rows go as one ODBC parameter array, which the
// driver sends as one message of executions of the prepared statement, or as one set-based
// statement (setSetBased). Unless transactional, each execution stands by itself (auto-commit),
// so a refused row leaves the others of its batch written.
//
// Each row's bytes are copied into buffers of `width` bytes per row, allocated once; a longer value
// does not fit (see fits()) and goes through Statement, which streams it.
class BatchUpdate {
  public:
    BatchUpdate(Connection& connection, std::size_t capacity, std::size_t width = 8000);
    ~BatchUpdate();
    BatchUpdate(const BatchUpdate&) = delete;
    BatchUpdate& operator=(const BatchUpdate&) = delete;

    // The single-row UPDATE, with "?" for the content, the key and, `guarded`, the source's hash,
    // in that order. A new text discards the earlier preparation and every row added.
    void setSql(const std::u16string& sql, bool guarded = false);

    // The text of one UPDATE for a number of rows, with "?" for each row's key, content and
    // (guarded) hash, row after row (see setUpdateSql). With one set, execute() sends the rows as
    // that one statement, prepared once per number of rows; setSql's text still finds the keys that
    // matched nothing.
    using SetSql = std::function<std::u16string(std::size_t rows)>;
    void setSetBased(SetSql sql);
    // Back to one execution of setSql's text per row.
    void useRows();
    bool setBased() const noexcept;

    // Transactions: the writing session runs with SET XACT_ABORT ON, and what execute() and the
    // session's other statements write stands only once commit() has been answered; any error
    // undoes it all. They are begun and ended by statements, not by the driver's manual-commit
    // mode: the driver manager takes a commit of that mode for the end of every cursor of the
    // session, the read's among them.
    void setTransactional(bool on);
    // Begins a transaction on the writing session where none is open (and readies the session
    // first): before the first statement of a transaction.
    void begin();
    // Commits, and with `continuing` begins the next transaction in the same round trip. Throws
    // DataError; a lost link leaves the outcome unknown.
    void commit(bool continuing);
    // After a failure: asks the server whether the transaction is still open and rolls it back
    // if it is. Until the next begin() each statement stands by itself.
    void rollBack();
    // Asks the server whether the writing session's transaction is open (@@TRANCOUNT).
    bool transactionOpen();
    // Sends the rows of the last execute() again, as they were, one execution per row.
    BatchOutcome executeAgain();

    std::size_t capacity() const noexcept;
    std::size_t size() const noexcept;
    bool full() const noexcept { return size() == capacity(); }
    // Whether a row of this content and key goes in the batch's buffers; a key held as text takes
    // up to 128 code units, and every key of a batch is of one kind.
    bool fits(std::size_t bytes, const RowKey& key = {}, std::size_t hashBytes = 0) const noexcept;
    // The key of a row added, by its index.
    const RowKey& key(std::size_t index) const;

    // Adds a row, with the source's hash as read where guarded; an empty content is written as
    // NULL. Throws UsageError when the batch is full or the row does not fit.
    void add(std::span<const std::uint8_t> content, const RowKey& key,
             std::span<const std::uint8_t> hash = {});

    // Sends the rows added, prepares first where needed, and empties the batch. Only what the
    // server confirmed counts as written: where the server reports a number of changed rows that
    // is not one per row done, each row of the batch is sent again on its own (the same bytes) to
    // learn which ones matched nothing. Throws DataError only where nothing was sent.
    BatchOutcome execute();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quillmark::data
