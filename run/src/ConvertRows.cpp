#include "run/ConvertRows.h"

#include "RowLoop.h"
#include "convert/ByteBuffer.h"
#include "data/ServerWait.h"

#include <string>

namespace quillmark::run {

namespace {

// The window's part of the loop: one UPDATE per row on the window's own statement, and its
// progress told of every row written.
class WindowRows final : public RowSink, public BatchProgress {
  public:
    WindowRows(data::Statement& update, Progress& progress, BatchedRunReport& report)
        : update_(update), progress_(progress), report_(report) {}

    // A key that matched no row (deleted since it was read) is not counted.
    bool write(const convert::ByteBuffer& content, const data::RowKey& key,
               const convert::ByteBuffer& hash) override {
        static_cast<void>(hash); // not guarded
        bool changed = false;
        try {
            changed = writeRow(update_, content, key);
        } catch (const data::ServerDidNotAnswer&) {
            throw data::ServerDidNotAnswer(key.shown()); // the row it may still write
        }
        if (changed)
            ++report_.written;
        else
            report_.unmatched.push_back(key);
        return true;
    }
    bool flush() override { return true; }

    bool stopRequested() override { return progress_.stopRequested(); }
    void advanced(const BatchedRunReport& report) override {
        // Told once per row written, as each UPDATE returns.
        if (report.written == reported_)
            return;
        reported_ = report.written;
        progress_.rowWritten(static_cast<int>(reported_));
    }

  private:
    data::Statement& update_;
    Progress& progress_;
    BatchedRunReport& report_;
    std::uint64_t reported_ = 0;
};

} // namespace

int convertRows(data::Query& query, data::Statement& update, const TableNames& names,
                const convert::CodePage& codePage, Progress& progress) {
    // The read is always forward-only, through a read-only server cursor where the server has one.
    query.setSql(selectSql(names), rowByKeySql(names));

    prepareUpdate(update, names);

    BatchedRunReport report;
    WindowRows rows(update, progress, report);
    loopRows(query, codePage, &rows, rows, report);
    return static_cast<int>(report.written);
}

} // namespace quillmark::run
