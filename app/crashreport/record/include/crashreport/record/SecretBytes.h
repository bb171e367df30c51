#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// The bytes of the passwords the user typed, kept in a fixed buffer so that a crash handler can
// blank them in what it copies of memory without touching the heap.
namespace quillmark::crashreport::record {

// Replaces what is kept by `secrets` (each password in each encoding it may have in memory); one
// that does not fit is left out. Not for a handler: it may run while this rewrites the buffer.
void keepSecrets(std::span<const std::string_view> secrets) noexcept;

// Overwrites every kept secret in `bytes` with asterisks; async-signal-safe.
void scrubSecrets(char* bytes, std::size_t size) noexcept;

} // namespace quillmark::crashreport::record
