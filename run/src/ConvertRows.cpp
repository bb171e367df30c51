#include "run/ConvertRows.h"

#include "convert/ByteBuffer.h"
#include "convert/NarrowText.h"

namespace quillmark::run {

int convertRows(data::Query& query, data::Statement& update, const TableNames& names,
                const CodePage& codePage, Progress& progress) {
    query.setSql(selectSql(names));
    query.setFetchAll(false);
    query.setUniDirectional(true);

    update.setSql(updateSql(names));
    update.param(0).setDataType(data::ParamType::Blob);
    update.param(1).setDataType(data::ParamType::Integer);
    update.prepare();

    // Both buffers belong to this run and go with it, whichever way it ends; they keep their
    // capacity from row to row.
    ByteBuffer input;
    ByteBuffer output;
    int count = 0;

    query.open();
    while (!query.eof() && !progress.stopRequested()) {
        auto& blob = query.field(1).asBlob();
        if (blob.isNull()) {
            query.next();
            continue;
        }
        const std::int32_t key = query.field(0).asInteger();

        blob.saveToStream(input);
        input.seek(0);
        NarrowText(input, output, codePage);

        update.param(0).loadFromStream(output);
        update.param(1).setAsInteger(key);
        update.execute();

        ++count;
        progress.rowWritten(count);
        query.next();
    }
    return count;
}

} // namespace quillmark::run
