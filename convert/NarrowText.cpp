#include "convert/NarrowText.h"

#include "convert/AnsiCodePage.h"

namespace quillmark::convert {

void NarrowText(const text::ByteBuffer& source, text::ByteBuffer& output,
                const CodePage& codePage) {
    const std::size_t units = source.size() / 2;
    output.setSize(units);
    output.seek(0);
    const std::uint8_t* in = source.data();
    std::uint8_t* out = output.data();
    const std::uint8_t* table = codePage.firstBytes();
    for (std::size_t i = 0; i < units; ++i)
        out[i] = table[in[2 * i] | (in[2 * i + 1] << 8)];
}

text::ByteBuffer NarrowText(const text::ByteBuffer& source) {
    text::ByteBuffer output;
    NarrowText(source, output, systemAnsiCodePage());
    return output;
}

} // namespace quillmark::convert
