#include "RowLoop.h"

#include "convert/NarrowText.h"
#include "data/DataError.h"

#include <memory>

namespace quillmark::run {

void prepareUpdate(data::Statement& update, const TableNames& names, bool guarded) {
    update.setSql(updateSql(names, guarded), guarded ? 3 : 2);
    update.param(0).setDataType(data::ParamType::Blob);
    update.param(1).setDataType(data::ParamType::Integer);
    if (guarded)
        update.param(2).setDataType(data::ParamType::Blob);
    update.prepare();
}

bool writeRow(data::Statement& update, const text::ByteBuffer& content, const data::RowKey& key,
              const text::ByteBuffer* hash) {
    update.param(0).loadFromStream(content);
    if (hash)
        update.param(2).loadFromStream(*hash);
    data::Param& k = update.param(1);
    if (key.text) {
        // Bound as text of the key column's kind, the server compares text with text: '07' is
        // not 7.
        k.setDataType(key.wide ? data::ParamType::WideText : data::ParamType::Text);
        k.setAsText(*key.text);
    } else {
        k.setDataType(data::ParamType::Integer);
        k.setAsInteger(key.value);
    }
    return update.execute() != 0;
}

namespace {

// A dry run keeps this many of the rows too long for the target, and counts the rest.
constexpr std::size_t kRefusalsKept = 10000;

std::string tooLongMessage(std::size_t bytes, const TargetLimit& limit) {
    return "Its result is " + std::to_string(bytes) + " bytes, longer than the " +
           std::to_string(limit.bytes) + " the target column " + limit.column +
           " holds; the row was not sent";
}

} // namespace

void loopRows(data::Query& query, const convert::CodePage& codePage, RowSink* sink,
              BatchProgress& progress, BatchedRunReport& report, const TargetLimit& limit,
              bool guarded) {
    // The buffers belong to this run and go with it, whichever way it ends; they keep their
    // capacity from row to row.
    text::ByteBuffer input;
    text::ByteBuffer output;
    text::ByteBuffer hash;
    std::unique_ptr<convert::UnitFates> fates;
    if (!sink)
        fates = std::make_unique<convert::UnitFates>(codePage);

    report.step = BatchedRunReport::Step::Reading;
    query.open();
    try {
        for (; !query.eof(); query.next()) {
            report.step = BatchedRunReport::Step::Reading;
            if (progress.stopRequested()) {
                report.stopped = true;
                break;
            }
            ++report.read;
            if (query.rowDeleted()) {
                ++report.deleted;
                progress.advanced(report);
                continue;
            }
            auto& blob = query.field(1).asBlob();
            if (blob.isNull()) {
                ++report.nullSources;
                progress.advanced(report);
                continue;
            }
            const data::RowKey key = query.field(0).asKey();
            try {
                blob.saveToStream(input);
            } catch (const data::RowDeleted&) {
                // Read again by its key for its length, and gone meanwhile.
                ++report.deleted;
                progress.advanced(report);
                continue;
            }
            if (guarded)
                query.field(2).asBinary(hash); // after the source: a re-read gives both
            input.seek(0);
            convert::NarrowText(input, output, codePage);
            ++report.converted;
            report.units += output.size();
            progress.converted(key, input);
            if (limit.bytes > 0 && output.size() > limit.bytes) {
                ++report.tooLong;
                if (report.failures.size() < kRefusalsKept)
                    report.failures.push_back({0, key, tooLongMessage(output.size(), limit), {}});
                if (fates) {
                    fates->count(input, report.fates);
                    progress.advanced(report);
                    continue;
                }
                sink->flush();
                progress.advanced(report);
                return;
            }
            if (fates) {
                fates->count(input, report.fates);
            } else if (!sink->write(output, key, hash)) {
                progress.advanced(report);
                return;
            }
            progress.advanced(report);
        }
    } catch (...) {
        // The rows read before the failure are written first, as one UPDATE per row has them.
        if (sink && progress.writeAfterFailure()) {
            // The first failure is the one reported, with the step it happened in.
            const auto step = report.step;
            const auto writingKey = report.writingKey;
            try {
                sink->flush();
            } catch (...) {
            }
            report.step = step;
            report.writingKey = writingKey;
            progress.advanced(report);
        }
        throw;
    }
    if (sink) {
        sink->flush();
        progress.advanced(report);
    }
}

} // namespace quillmark::run
