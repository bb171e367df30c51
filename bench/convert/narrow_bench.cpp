// NarrowText over 1 MiB of mixed text, in bytes of input per second.
#include "convert/NarrowText.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

// Mostly ASCII with Latin accents, CJK, symbols and an occasional pair outside the BMP.
quillmark::text::ByteBuffer mixedText(std::size_t bytes) {
    const char16_t pool[] = {u'a',      u'b',      u'e',      u' ',      u'1',      u'.',
                             u'\u00e9', u'\u00fc', u'\u20ac', u'\u65e5', u'\u672c', u'\u4e2d',
                             u'\u221e', u'\uff21', u'\u0416', u'\xd83d', u'\xde00'};
    std::mt19937 random(42);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pool) - 1);
    quillmark::text::ByteBuffer out;
    out.setSize(bytes);
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        char16_t u = (random() % 4 == 0) ? pool[pick(random)] : char16_t(u'a' + random() % 26);
        out.data()[i] = static_cast<std::uint8_t>(u & 0xff);
        out.data()[i + 1] = static_cast<std::uint8_t>(u >> 8);
    }
    return out;
}

void BM_NarrowText(benchmark::State& state) {
    const auto codePage = quillmark::convert::CodePage::load(static_cast<unsigned>(state.range(0)));
    const quillmark::text::ByteBuffer source = mixedText(1 << 20);
    quillmark::text::ByteBuffer output;
    for (auto _ : state) {
        quillmark::convert::NarrowText(source, output, codePage);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

BENCHMARK(BM_NarrowText)->Arg(1252)->Arg(932)->Arg(65001);

} // namespace
