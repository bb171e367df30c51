#include "run/BatchedRun.h"

#include "RowLoop.h"
#include "convert/ByteBuffer.h"
#include "data/DataError.h"
#include "data/Query.h"
#include "data/Statement.h"

#include <memory>

namespace quillmark::run {

namespace {

// Every row refused in the same words, and words about the statement (SQLSTATE class 42: an
// unknown name, a missing permission) rather than about a row's value.
bool statementFailure(const std::vector<data::RowFailure>& failures) {
    for (const auto& f : failures)
        if (f.message != failures.front().message || !f.sqlState.starts_with("42"))
            return false;
    return true;
}

// The writes of one run: rows gather in a parameter array and go when it is full; a value too
// long for its buffers, and every row when the batch is 1, goes through the single-row UPDATE,
// which streams it.
class Writer final : public RowSink {
  public:
    Writer(data::Connection& connection, const TableNames& names, const BatchedRunOptions& options,
           BatchProgress& progress, BatchedRunReport& report)
        : connection_(connection), names_(names), progress_(progress), report_(report) {
        if (options.batch > 1) {
            batch_ = std::make_unique<data::BatchUpdate>(connection, options.batch, options.width);
            batch_->setSql(updateSql(names));
        } else {
            single();
        }
    }

    // Returns false when a row was refused: the run ends there.
    bool write(const convert::ByteBuffer& content, const data::RowKey& key) override {
        if (batch_ && batch_->fits(content.size(), key)) {
            batch_->add(content.bytes(), key);
            return !batch_->full() || flush();
        }
        if (!flush())
            return false;
        report_.step = BatchedRunReport::Step::Writing;
        report_.writingKey = key;
        data::Statement& update = single();
        const RowsInDoubt alone{1, key, key};
        progress_.sending(alone);
        bool changed = false;
        try {
            changed = writeRow(update, content, key);
        } catch (const data::DataError& e) {
            if (data::leavesOutcomeUnknown(e))
                report_.inDoubt = alone;
            progress_.sending({});
            throw;
        }
        progress_.sending({});
        report_.writingKey.reset();
        if (changed)
            ++report_.written;
        else
            report_.unmatched.push_back(key);
        return true;
    }

    // Sends the rows gathered. Returns false when the server refused one of them.
    bool flush() override {
        if (!batch_ || batch_->size() == 0)
            return true;
        report_.step = BatchedRunReport::Step::Writing;
        report_.writingKey.reset();
        const std::size_t sent = batch_->size();
        progress_.sending({sent, batch_->key(0), batch_->key(sent - 1)});
        data::BatchOutcome outcome;
        try {
            outcome = batch_->execute();
        } catch (...) {
            progress_.sending({});
            throw;
        }
        progress_.sending({});
        if (sent > 1 && outcome.failures.size() == sent && statementFailure(outcome.failures)) {
            // The statement failed, not the rows: said once.
            const data::RowFailure& f = outcome.failures.front();
            throw data::DataError(f.message, f.sqlState);
        }
        report_.written += outcome.written;
        for (auto& f : outcome.failures)
            report_.failures.push_back(std::move(f));
        for (const auto& u : outcome.unmatched)
            report_.unmatched.push_back(u.key);
        if (outcome.inDoubt > 0)
            report_.inDoubt = {outcome.inDoubt, outcome.firstKeyInDoubt, outcome.lastKeyInDoubt};
        if (outcome.requestFailure)
            throw *outcome.requestFailure;
        return outcome.failures.empty();
    }

  private:
    data::Statement& single() {
        if (!single_) {
            single_ = std::make_unique<data::Statement>(connection_);
            prepareUpdate(*single_, names_);
        }
        return *single_;
    }

    data::Connection& connection_;
    const TableNames& names_;
    BatchProgress& progress_;
    BatchedRunReport& report_;
    std::unique_ptr<data::BatchUpdate> batch_;
    std::unique_ptr<data::Statement> single_;
};

} // namespace

void convertInBatches(data::Connection& connection, const TableNames& names,
                      const convert::CodePage& codePage, const BatchedRunOptions& options,
                      BatchProgress& progress, BatchedRunReport& report) {
    data::Query query(connection);
    query.setSql(selectSql(names, options.range), rowByKeySql(names)); // as in convertRows

    std::unique_ptr<Writer> writer;
    if (!options.dryRun)
        writer = std::make_unique<Writer>(connection, names, options, progress, report);
    loopRows(query, codePage, writer.get(), progress, report, options.target);
}

} // namespace quillmark::run
