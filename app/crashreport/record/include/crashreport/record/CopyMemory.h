#pragma once

#include <cstddef>
#include <cstdint>

namespace quillmark::crashreport::record {

// Copies what is mapped of [from, from + size) to `to` and gives how much; never faults, and is
// safe in a signal handler: the system does the reading.
std::size_t copyMemory(void* to, std::uintptr_t from, std::size_t size) noexcept;

} // namespace quillmark::crashreport::record
