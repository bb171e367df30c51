#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#if defined(__linux__)
#include <ucontext.h>
#define UNW_LOCAL_ONLY
#include <libunwind.h>
#endif

// The general registers shown in a report, in the order of their names; on Linux read from a
// signal's context or from an unwound frame.
namespace quillmark::crashreport::record {

#if defined(__x86_64__) || defined(_M_X64)
inline constexpr const char* cpuRegisterNames[] = {
    "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "rbp", "rsp",    "r8",   "r9",
    "r10", "r11", "r12", "r13", "r14", "r15", "rip", "eflags", nullptr};
#else
inline constexpr const char* cpuRegisterNames[] = {"pc", "sp", nullptr};
#endif
inline constexpr std::size_t cpuRegisterCount = std::size(cpuRegisterNames) - 1;

#if defined(__linux__) && defined(__x86_64__)

inline void readRegisters(const ucontext_t& context, std::uint64_t* out) noexcept {
    const greg_t* g = context.uc_mcontext.gregs;
    const int order[] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI,
                         REG_RBP, REG_RSP, REG_R8,  REG_R9,  REG_R10, REG_R11,
                         REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP, REG_EFL};
    for (int i = 0; i < 18; ++i)
        out[i] = static_cast<std::uint64_t>(g[order[i]]);
}

inline void readRegisters(unw_cursor_t& cursor, std::uint64_t* out) noexcept {
    const int order[] = {UNW_X86_64_RAX, UNW_X86_64_RBX, UNW_X86_64_RCX, UNW_X86_64_RDX,
                         UNW_X86_64_RSI, UNW_X86_64_RDI, UNW_X86_64_RBP, UNW_X86_64_RSP,
                         UNW_X86_64_R8,  UNW_X86_64_R9,  UNW_X86_64_R10, UNW_X86_64_R11,
                         UNW_X86_64_R12, UNW_X86_64_R13, UNW_X86_64_R14, UNW_X86_64_R15,
                         UNW_X86_64_RIP};
    for (int i = 0; i < 17; ++i) {
        unw_word_t value = 0;
        unw_get_reg(&cursor, order[i], &value);
        out[i] = value;
    }
    out[17] = 0;
}
#elif defined(__linux__)
inline void readRegisters(const ucontext_t&, std::uint64_t* out) noexcept {
    out[0] = out[1] = 0;
}

inline void readRegisters(unw_cursor_t& cursor, std::uint64_t* out) noexcept {
    unw_word_t value = 0;
    unw_get_reg(&cursor, UNW_REG_IP, &value);
    out[0] = value;
    unw_get_reg(&cursor, UNW_REG_SP, &value);
    out[1] = value;
}
#endif

} // namespace quillmark::crashreport::record
