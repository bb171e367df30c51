#include "run/Verify.h"

#include "RowLoop.h"
#include "data/Query.h"

#include <algorithm>

namespace quillmark::run {

namespace {

// The loop's rows, compared instead of written: the target is the current row's third column.
class Comparer final : public RowSink {
  public:
    Comparer(data::Query& query, VerifyProgress& progress, VerifyCounts& counts)
        : query_(query), progress_(progress), counts_(counts) {}

    bool write(const text::ByteBuffer& content, const data::RowKey& key,
               const text::ByteBuffer& hash) override {
        static_cast<void>(hash); // nothing is written
        auto& target = query_.field(2).asBlob();
        std::optional<std::span<const std::uint8_t>> stored;
        if (!target.isNull()) {
            target.saveToStream(target_);
            stored = std::span<const std::uint8_t>(target_.data(), target_.size());
        }
        const auto offset = firstDifference(content.bytes(), stored);
        if (offset) {
            ++counts_.differing;
            progress_.differs(key, *offset);
        } else {
            ++counts_.equal;
        }
        return true;
    }
    bool flush() override { return true; }

  private:
    data::Query& query_;
    VerifyProgress& progress_;
    VerifyCounts& counts_;
    text::ByteBuffer target_; // kept from row to row, with its capacity
};

} // namespace

// One of the run's own SELECTs with the target put after its two columns, so that the table and
// the range are named exactly as the run names them: CAST([target] AS varbinary(max)) gives the
// target's bytes as stored, whatever its type, read as a large object like the source.
std::u16string withTarget(std::u16string sql, const TableNames& names) {
    const std::u16string columns =
        u"SELECT " + delimited(names.key) + u", " + delimited(names.source);
    sql.insert(columns.size(), u", CAST(" + delimited(names.target) + u" AS varbinary(max))");
    return sql;
}

std::optional<std::size_t>
firstDifference(std::span<const std::uint8_t> expected,
                const std::optional<std::span<const std::uint8_t>>& target) {
    const std::span<const std::uint8_t> stored = target.value_or(std::span<const std::uint8_t>());
    if (!target && !expected.empty())
        return 0;
    const auto [at, in] =
        std::mismatch(expected.begin(), expected.end(), stored.begin(), stored.end());
    if (at == expected.end() && in == stored.end())
        return std::nullopt;
    return static_cast<std::size_t>(at - expected.begin());
}

void verifyRows(data::Connection& connection, const TableNames& names,
                const convert::CodePage& codePage, const KeyRange& range, VerifyProgress& progress,
                BatchedRunReport& report, VerifyCounts& counts) {
    data::Query query(connection);
    query.setSql(withTarget(selectSql(names, range), names), withTarget(rowByKeySql(names), names));
    Comparer comparer(query, progress, counts);
    loopRows(query, codePage, &comparer, progress, report);
}

} // namespace quillmark::run
