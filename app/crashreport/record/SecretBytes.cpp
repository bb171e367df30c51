#include "crashreport/record/SecretBytes.h"

#include <atomic>
#include <cstring>

namespace quillmark::crashreport::record {
namespace {

// Each entry a length byte pair then the bytes; read by the crash handler, so it is rewritten only
// with the handler's view blocked by `busy`.
constexpr std::size_t bufferSize = 4096;
char buffer[bufferSize];
std::size_t used = 0;
std::atomic<bool> busy{false};

void blank(char* bytes, std::size_t size, const char* secret, std::size_t length) noexcept {
    if (length == 0 || length > size)
        return;
    for (std::size_t i = 0; i + length <= size; ++i) {
        std::size_t k = 0;
        while (k < length && bytes[i + k] == secret[k])
            ++k;
        if (k == length)
            for (k = 0; k < length; ++k)
                bytes[i + k] = '*';
    }
}

} // namespace

void keepSecrets(std::span<const std::string_view> secrets) noexcept {
    busy = true;
    used = 0;
    for (const std::string_view bytes : secrets) {
        const std::size_t size = bytes.size();
        if (size > 0xffff || used + 2 + size > bufferSize)
            continue;
        buffer[used] = static_cast<char>(size & 0xff);
        buffer[used + 1] = static_cast<char>(size >> 8);
        std::memcpy(buffer + used + 2, bytes.data(), size);
        used += 2 + size;
    }
    busy = false;
}

void scrubSecrets(char* bytes, std::size_t size) noexcept {
    if (busy)
        return;
    for (std::size_t at = 0; at + 2 <= used;) {
        const std::size_t length =
            static_cast<unsigned char>(buffer[at]) |
            static_cast<std::size_t>(static_cast<unsigned char>(buffer[at + 1])) << 8;
        blank(bytes, size, buffer + at + 2, length);
        at += 2 + length;
    }
}

} // namespace quillmark::crashreport::record
