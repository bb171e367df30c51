#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillmark::text {

// A growable byte sequence with a write position, in the manner of a memory stream.
// Shrinking keeps the capacity, so a buffer reused across rows stops allocating once it has
// seen the largest row.
class ByteBuffer {
  public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

    std::size_t size() const noexcept { return bytes_.size(); }

    // New bytes are zero; the position is kept within the new size.
    void setSize(std::size_t size);
    void seek(std::size_t position);
    // Size and position back to 0.
    void clear() noexcept;

    // Writes at the position, growing the buffer as needed, and moves past the bytes.
    void write(const void* source, std::size_t count);

    std::uint8_t* data() noexcept { return bytes_.data(); }
    const std::uint8_t* data() const noexcept { return bytes_.data(); }
    std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }

    friend bool operator==(const ByteBuffer& a, const ByteBuffer& b) noexcept {
        return a.bytes_ == b.bytes_;
    }

  private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

} // namespace quillmark::text
