#pragma once

#include "convert/CodePage.h"
#include "data/Connection.h"
#include "data/RowKey.h"
#include "run/BatchedRun.h"
#include "run/KeyRanges.h"
#include "run/Statements.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quillmark::run {

// How many rows of a verify pass hold what the conversion of their source gives, and how many
// do not.
struct VerifyCounts {
    std::uint64_t equal = 0;
    std::uint64_t differing = 0;
};

// Where a verify pass tells of each row whose target differs, besides what every run reports.
class VerifyProgress : public BatchProgress {
  public:
    // `offset` is the first byte at which the target differs from the conversion.
    virtual void differs(const data::RowKey& key, std::size_t offset) = 0;

  protected:
    ~VerifyProgress() = default;
};

// The first byte at which a target (NULL: none) differs from the bytes the conversion gives; none
// when they are equal. A NULL target equals an empty result, which the run writes as NULL.
std::optional<std::size_t>
firstDifference(std::span<const std::uint8_t> expected,
                const std::optional<std::span<const std::uint8_t>>& target);

// Reads key, source and target of the rows of `range`, narrows each source as the run does and
// compares it with the target; writes nothing. A NULL source is left alone, as the run leaves
// it. Throws what the data layer throws, with `report` and `counts` true up to there.
void verifyRows(data::Connection& connection, const TableNames& names,
                const convert::CodePage& codePage, const KeyRange& range, VerifyProgress& progress,
                BatchedRunReport& report, VerifyCounts& counts);

} // namespace quillmark::run
