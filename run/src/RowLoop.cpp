#include "RowLoop.h"

#include "convert/NarrowText.h"

#include <memory>

namespace quillmark::run {

void prepareUpdate(data::Statement& update, const TableNames& names) {
    update.setSql(updateSql(names));
    update.param(0).setDataType(data::ParamType::Blob);
    update.param(1).setDataType(data::ParamType::Integer);
    update.prepare();
}

bool writeRow(data::Statement& update, const convert::ByteBuffer& content, std::int32_t key) {
    update.param(0).loadFromStream(content);
    update.param(1).setAsInteger(key);
    return update.execute() != 0;
}

void loopRows(data::Query& query, const convert::CodePage& codePage, RowSink* sink,
              BatchProgress& progress, BatchedRunReport& report) {
    // Both buffers belong to this run and go with it, whichever way it ends; they keep their
    // capacity from row to row.
    convert::ByteBuffer input;
    convert::ByteBuffer output;
    std::unique_ptr<convert::UnitFates> fates;
    if (!sink)
        fates = std::make_unique<convert::UnitFates>(codePage);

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
                ++report.nullSources;
                progress.advanced(report);
                continue;
            }
            const std::int32_t key = query.field(0).asInteger();
            blob.saveToStream(input);
            input.seek(0);
            convert::NarrowText(input, output, codePage);
            ++report.converted;
            report.units += output.size();
            if (fates) {
                fates->count(input, report.fates);
            } else if (!sink->write(output, key)) {
                progress.advanced(report);
                return;
            }
            progress.advanced(report);
        }
    } catch (...) {
        // The rows read before the failure are written first, as one UPDATE per row has them.
        if (sink && progress.writeAfterFailure()) {
            try {
                sink->flush();
            } catch (...) {
                // The first failure is the one reported.
            }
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
