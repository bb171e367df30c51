#include "run/BatchedRun.h"

#include "RowLoop.h"
#include "Writer.h"
#include "data/Query.h"
#include "data/Statement.h"

#include <memory>

namespace quillmark::run {

BatchedRunOptions oneRowAtATime() {
    BatchedRunOptions options;
    options.batch = 1;
    // No hash of the source: it costs 12 % a row at 1 ms with long sources.
    options.guard = false;
    return options;
}

void convertRows(data::Connection& connection, data::Query& query, data::Statement& update,
                 const TableNames& names, const convert::CodePage& codePage,
                 const BatchedRunOptions& options, BatchProgress& progress,
                 BatchedRunReport& report) {
    // The read is always forward-only, through a read-only server cursor where the server has one.
    const bool guarded = options.guard && !options.dryRun;
    query.setSql(selectSql(names, options.range, options.ordered, guarded),
                 rowByKeySql(names, guarded));

    std::unique_ptr<Writer> writer;
    if (!options.dryRun)
        writer = std::make_unique<Writer>(connection, update, names, options, progress, report);
    loopRows(query, codePage, writer.get(), progress, report, options.target, guarded);
}

void convertInBatches(data::Connection& connection, const TableNames& names,
                      const convert::CodePage& codePage, const BatchedRunOptions& options,
                      BatchProgress& progress, BatchedRunReport& report) {
    data::Query query(connection);
    data::Statement update(connection);
    convertRows(connection, query, update, names, codePage, options, progress, report);
}

} // namespace quillmark::run
