#include "convert/UnitFate.h"

#include <string>

namespace quillmark::convert {

UnitFates::UnitFates(const CodePage& codePage) {
    // A lone low surrogate is in no code page: what it becomes is the default character.
    const std::string defaultBytes = codePage.encode(std::u16string(1, char16_t(0xdc00)));
    for (unsigned u = 0; u < 65536; ++u) {
        const std::u16string unit(1, static_cast<char16_t>(u));
        const std::string bytes = codePage.encode(unit);
        if (codePage.decode(bytes) == unit) {
            fates_[u] = UnitFate::Exact;
            multiByte_[u] = bytes.size() > 1;
        } else if (bytes == defaultBytes)
            fates_[u] = UnitFate::Default;
        else
            fates_[u] = UnitFate::BestFit;
    }
}

void UnitFates::count(const text::ByteBuffer& source, FateCounts& counts) const noexcept {
    const std::uint8_t* in = source.data();
    const std::size_t units = source.size() / 2;
    std::uint64_t tally[3] = {};
    std::uint64_t cut = 0;
    for (std::size_t i = 0; i < units; ++i) {
        const unsigned unit = in[2 * i] | (in[2 * i + 1] << 8);
        ++tally[static_cast<unsigned>(fates_[unit])];
        cut += multiByte_[unit] ? 1 : 0;
    }
    counts.exact += tally[0];
    counts.bestFit += tally[1];
    counts.defaulted += tally[2];
    counts.firstByteOnly += cut;
}

void UnitFates::losses(const text::ByteBuffer& source, ValueLosses& out, std::size_t listed) const {
    const std::uint8_t* in = source.data();
    out = ValueLosses{};
    out.units = source.size() / 2;
    for (std::size_t i = 0; i < out.units; ++i) {
        const auto unit = static_cast<char16_t>(in[2 * i] | (in[2 * i + 1] << 8));
        switch (fates_[unit]) {
        case UnitFate::Exact:
            if (!multiByte_[unit])
                continue;
            ++out.firstByteOnly;
            break;
        case UnitFate::BestFit:
            ++out.bestFit;
            break;
        case UnitFate::Default:
            ++out.defaulted;
            break;
        }
        if (out.first.size() < listed)
            out.first.push_back({unit, i});
    }
}

} // namespace quillmark::convert
