#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmark::run {

// The keys of one part of a run: those at least `from` and below `to`; a missing end is open.
struct KeyRange {
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;

    bool whole() const noexcept { return !from && !to; }
    // "[from, to)" for messages, with "..." for an open end.
    std::string text() const;
};

// The span from the smallest to the largest key cut into `parts` ranges of equal width (fewer when
// the span holds fewer keys): the first range is open below, the last open above, so each row
// with a key lies in exactly one. No bounds (an empty table): one whole range.
std::vector<KeyRange> splitKeys(std::optional<std::int64_t> minKey,
                                std::optional<std::int64_t> maxKey, unsigned parts);

} // namespace quillmark::run
