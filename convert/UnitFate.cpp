#include "convert/UnitFate.h"

#include <string>

namespace quillmark::convert {

UnitFates::UnitFates(const CodePage& codePage) {
    // A lone low surrogate is in no code page: what it becomes is the default character.
    const std::string defaultBytes = codePage.encode(std::u16string(1, char16_t(0xdc00)));
    for (unsigned u = 0; u < 65536; ++u) {
        const std::u16string unit(1, static_cast<char16_t>(u));
        const std::string bytes = codePage.encode(unit);
        if (codePage.decode(bytes) == unit)
            fates_[u] = UnitFate::Exact;
        else if (bytes == defaultBytes)
            fates_[u] = UnitFate::Default;
        else
            fates_[u] = UnitFate::BestFit;
    }
}

void UnitFates::count(const ByteBuffer& source, FateCounts& counts) const noexcept {
    const std::uint8_t* in = source.data();
    const std::size_t units = source.size() / 2;
    std::uint64_t tally[3] = {};
    for (std::size_t i = 0; i < units; ++i)
        ++tally[static_cast<unsigned>(fates_[in[2 * i] | (in[2 * i + 1] << 8)])];
    counts.exact += tally[0];
    counts.bestFit += tally[1];
    counts.defaulted += tally[2];
}

} // namespace quillmark::convert
