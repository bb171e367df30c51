#pragma once

#include "convert/ByteBuffer.h"
#include "convert/CodePage.h"

namespace quillmark::convert {

// Turns UTF-16LE bytes into one byte per code unit: the first byte of that unit's conversion on
// its own into the code page. An odd last byte belongs to no code unit and is dropped; surrogate
// halves, U+0000 and a leading U+FEFF are converted like any other unit. `output` is resized to
// exactly size / 2 bytes and left at position 0; `source` is not moved.
void NarrowText(const ByteBuffer& source, ByteBuffer& output, const CodePage& codePage);

// The same into the system's ANSI code page.
ByteBuffer NarrowText(const ByteBuffer& source);

} // namespace quillmark::convert
