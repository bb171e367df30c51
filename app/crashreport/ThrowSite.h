#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace quillmark::crashreport {

// Where the last exception of this thread was thrown, recorded by our __cxa_throw before the stack
// unwinds, so that a report shows the throwing code rather than the place that caught it.
struct ThrowSite {
    static constexpr std::size_t maxFrames = 64;
    static constexpr std::size_t stackBytes = 512;
    const std::type_info* type = nullptr; // of the exception thrown
    std::array<std::uintptr_t, maxFrames> frames{};
    std::size_t frameCount = 0;
    std::array<std::uint64_t, 18> registers{}; // in the order of registerNames()
    std::uintptr_t stackAddress = 0;
    std::array<unsigned char, stackBytes> stack{};
    std::size_t stackSize = 0;
};

const ThrowSite& lastThrowSite();
const char* const* registerNames(); // null-terminated

} // namespace quillmark::crashreport
