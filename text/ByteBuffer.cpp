/*
 * Keeps the write position at or below the size: setSize clamps it, seek rejects a larger one and
 * clear zeroes both, so write never leaves a gap.
 */
#include "text/ByteBuffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace quillmark::text {

void ByteBuffer::setSize(std::size_t size) {
    bytes_.resize(size);
    position_ = std::min(position_, size);
}

void ByteBuffer::seek(std::size_t position) {
    if (position > bytes_.size())
        throw std::out_of_range("ByteBuffer: position past the end");
    position_ = position;
}

void ByteBuffer::clear() noexcept {
    bytes_.clear();
    position_ = 0;
}

void ByteBuffer::write(const void* source, std::size_t count) {
    if (count == 0)
        return;
    if (position_ + count > bytes_.size())
        bytes_.resize(position_ + count);
    // Taken only after the resize, which may move the storage.
    std::memcpy(bytes_.data() + position_, source, count);
    position_ += count;
}

} // namespace quillmark::text
