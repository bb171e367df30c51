#include "run/BatchedRun.h"

#include "RowLoop.h"
#include "convert/ByteBuffer.h"
#include "data/DataError.h"
#include "data/Query.h"
#include "data/Statement.h"

#include <memory>

namespace quillmark::run {

namespace {

// The writes of one run: rows gather in a parameter array and go when it is full; a value too
// long for its buffers, and every row when the batch is 1, goes through the single-row UPDATE,
// which streams it.
class Writer final : public RowSink {
  public:
    Writer(data::Connection& connection, const TableNames& names, const BatchedRunOptions& options,
           BatchedRunReport& report)
        : connection_(connection), names_(names), report_(report) {
        if (options.batch > 1) {
            batch_ = std::make_unique<data::BatchUpdate>(connection, options.batch, options.width);
            batch_->setSql(updateSql(names));
        } else {
            single();
        }
    }

    // Returns false when a row was refused: the run ends there.
    bool write(const convert::ByteBuffer& content, std::int32_t key) override {
        if (batch_ && batch_->fits(content.size())) {
            batch_->add(content.bytes(), key);
            return !batch_->full() || flush();
        }
        if (!flush())
            return false;
        writeRow(single(), content, key);
        ++report_.written;
        return true;
    }

    // Sends the rows gathered. Returns false when the server refused one of them.
    bool flush() override {
        if (!batch_ || batch_->size() == 0)
            return true;
        data::BatchOutcome outcome = batch_->execute();
        report_.written += outcome.written;
        for (auto& f : outcome.failures)
            report_.failures.push_back(std::move(f));
        if (outcome.requestFailure)
            throw data::DataError(*outcome.requestFailure);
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
        writer = std::make_unique<Writer>(connection, names, options, report);
    loopRows(query, codePage, writer.get(), progress, report);
}

} // namespace quillmark::run
