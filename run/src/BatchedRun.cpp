#include "run/BatchedRun.h"

#include "convert/ByteBuffer.h"
#include "convert/NarrowText.h"
#include "data/DataError.h"
#include "data/Query.h"
#include "data/Statement.h"

#include <memory>

namespace quillmark::run {

namespace {

// The writes of one run: rows gather in a parameter array and go when it is full; a value too
// long for its buffers, and every row when the batch is 1, goes through the single-row UPDATE,
// which streams it.
class Writer {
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
    bool write(const ByteBuffer& content, std::int32_t key) {
        if (batch_ && batch_->fits(content.size())) {
            batch_->add(content.bytes(), key);
            return !batch_->full() || flush();
        }
        if (!flush())
            return false;
        data::Statement& update = single();
        update.param(0).loadFromStream(content);
        update.param(1).setAsInteger(key);
        update.execute();
        ++report_.written;
        return true;
    }

    // Sends the rows gathered. Returns false when the server refused one of them.
    bool flush() {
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
            single_->setSql(updateSql(names_));
            single_->param(0).setDataType(data::ParamType::Blob);
            single_->param(1).setDataType(data::ParamType::Integer);
            single_->prepare();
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
                      const CodePage& codePage, const BatchedRunOptions& options,
                      BatchProgress& progress, BatchedRunReport& report) {
    data::Query query(connection);
    query.setSql(selectSql(names, options.range));
    query.setFetchAll(false);
    query.setUniDirectional(true);

    std::unique_ptr<Writer> writer;
    std::unique_ptr<UnitFates> fates;
    if (options.dryRun)
        fates = std::make_unique<UnitFates>(codePage);
    else
        writer = std::make_unique<Writer>(connection, names, options, report);

    ByteBuffer input;
    ByteBuffer output;
    query.open();
    try {
        for (; !query.eof(); query.next()) {
            if (progress.stopRequested()) {
                report.stopped = true;
                break;
            }
            ++report.read;
            auto& blob = query.field(1).asBlob();
            if (blob.isNull()) {
                progress.advanced(report);
                continue;
            }
            const std::int32_t key = query.field(0).asInteger();
            blob.saveToStream(input);
            input.seek(0);
            NarrowText(input, output, codePage);
            ++report.converted;
            report.units += output.size();
            if (fates) {
                fates->count(input, report.fates);
            } else if (!writer->write(output, key)) {
                progress.advanced(report);
                return;
            }
            progress.advanced(report);
        }
    } catch (...) {
        // The rows read before the failure are written first, as the window has written them.
        if (writer) {
            try {
                writer->flush();
            } catch (...) {
                // The first failure is the one reported.
            }
            progress.advanced(report);
        }
        throw;
    }
    if (writer)
        writer->flush();
    progress.advanced(report);
}

} // namespace quillmark::run
