#include "ThrowSite.h"

#if defined(__linux__)

#include <dlfcn.h>
#include <typeinfo>
#include <unistd.h>
#define UNW_LOCAL_ONLY
#include "crashreport/record/CopyMemory.h"
#include "crashreport/record/CpuRegisters.h"

#include <libunwind.h>

namespace quillmark::crashreport {
namespace {

thread_local ThrowSite site;

__attribute__((noinline)) void recordThrow(const std::type_info* type) {
    site.type = type;
    unw_context_t context;
    unw_cursor_t cursor;
    site.frameCount = 0;
    if (unw_getcontext(&context) != 0 || unw_init_local(&cursor, &context) != 0)
        return;
    // Step out of recordThrow() and __cxa_throw: the first frame is the code that threw.
    for (int skip = 0; skip < 2; ++skip)
        if (unw_step(&cursor) <= 0)
            return;
    unw_word_t sp = 0;
    unw_get_reg(&cursor, UNW_REG_SP, &sp);
    record::readRegisters(cursor, site.registers.data());
    do {
        unw_word_t ip = 0;
        unw_get_reg(&cursor, UNW_REG_IP, &ip);
        site.frames[site.frameCount++] = ip;
    } while (site.frameCount < ThrowSite::maxFrames && unw_step(&cursor) > 0);
    site.stackAddress = sp;
    site.stackSize = record::copyMemory(site.stack.data(), sp, ThrowSite::stackBytes);
}

} // namespace

const ThrowSite& lastThrowSite() {
    return site;
}

const char* const* registerNames() {
    return record::cpuRegisterNames;
}

} // namespace quillmark::crashreport

// Our program's throws pass here first; the real one is the C++ runtime's.
extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type,
                                         void (*destroy)(void*)) {
    using Throw = void (*)(void*, std::type_info*, void (*)(void*));
    static const auto real = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
    quillmark::crashreport::recordThrow(type);
    real(object, type, destroy);
    __builtin_unreachable();
}

#elif defined(_WIN32)
// Windows has no RTLD_NEXT to reach the real throw from a wrapper, so no throw is seen before it
// unwinds; reports show the stack where it was caught.
namespace quillmark::crashreport {

const ThrowSite& lastThrowSite() {
    static const ThrowSite none;
    return none;
}

const char* const* registerNames() {
    static const char* const none[] = {nullptr};
    return none;
}

} // namespace quillmark::crashreport
#endif
