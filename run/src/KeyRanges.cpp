/*
 * Cuts the integer keys into adjoining half-open ranges, the first without a lower end and the
 * last without an upper one, so that a key outside the given bounds still falls into one of them.
 */
#include "run/KeyRanges.h"

#include <algorithm>

namespace quillmark::run {

std::string KeyRange::text() const {
    return "[" + (from ? std::to_string(*from) : std::string("...")) + ", " +
           (to ? std::to_string(*to) : std::string("...")) + ")";
}

std::vector<KeyRange> splitKeys(std::optional<std::int64_t> minKey,
                                std::optional<std::int64_t> maxKey, unsigned parts) {
    if (!minKey || !maxKey || parts <= 1)
        return {KeyRange{}};
    // In unsigned arithmetic, so that the span of the widest keys does not overflow.
    const std::uint64_t span =
        static_cast<std::uint64_t>(*maxKey) - static_cast<std::uint64_t>(*minKey) + 1;
    const std::uint64_t count = span == 0 ? parts : std::min<std::uint64_t>(parts, span);
    // Rounded up: keys 1 to 10 in 3 parts give width 4 and [..., 5), [5, 9), [9, ...). A span of 0
    // is all 2^64 keys, wrapped.
    const std::uint64_t width =
        span == 0 ? (~std::uint64_t{0} / count) + 1 : (span + count - 1) / count;
    std::vector<KeyRange> ranges;
    for (std::uint64_t i = 0; i < count; ++i) {
        KeyRange r;
        if (i > 0)
            r.from = static_cast<std::int64_t>(static_cast<std::uint64_t>(*minKey) + i * width);
        if (i + 1 < count)
            r.to = static_cast<std::int64_t>(static_cast<std::uint64_t>(*minKey) + (i + 1) * width);
        // Rounding up can carry an end past the largest int64, where it wraps below its start.
        if (r.from && r.to && *r.from >= *r.to)
            break;
        if (r.from && *r.from > *maxKey)
            break;
        ranges.push_back(r);
    }
    // The loop may stop early: keys 1 to 5 in 4 parts end at [5, 7), which becomes [5, ...).
    ranges.back().to.reset();
    return ranges;
}

} // namespace quillmark::run
