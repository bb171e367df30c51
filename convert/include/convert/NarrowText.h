#pragma once

#include "convert/CodePage.h"
#include "text/ByteBuffer.h"

namespace quillmark::convert {

// Turns UTF-16LE bytes into one byte per code unit: the first byte of that unit's conversion on
// its own into the code page. An odd last byte belongs to no code unit and is dropped; surrogate
// halves, U+0000 and a leading U+FEFF are converted like any other unit. `output` is resized to
// exactly size / 2 bytes and left at position 0; `source` is not moved.
void NarrowText(const text::ByteBuffer& source, text::ByteBuffer& output, const CodePage& codePage);

// The same into the system's ANSI code page.
text::ByteBuffer NarrowText(const text::ByteBuffer& source);

} // namespace quillmark::convert
