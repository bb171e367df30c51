#include "ThisProcess.h"

#include "crashreport/record/CopyMemory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/syscall.h>
#include <unistd.h>
#define UNW_LOCAL_ONLY
#include <libunwind.h>
#endif

namespace quillmark::crashreport::thisProcess {

#ifdef _WIN32
qint64 id() {
    return GetCurrentProcessId();
}
qint64 threadId() {
    return GetCurrentThreadId();
}

std::vector<std::uintptr_t> stack(int skip) {
    void* frames[64];
    const USHORT count = CaptureStackBackTrace(static_cast<DWORD>(skip + 1), 64, frames, nullptr);
    return {reinterpret_cast<std::uintptr_t*>(frames),
            reinterpret_cast<std::uintptr_t*>(frames) + count};
}
#else
qint64 id() {
    return getpid();
}
qint64 threadId() {
    return syscall(SYS_gettid);
}

std::vector<std::uintptr_t> stack(int skip) {
    void* frames[64];
    const int count = unw_backtrace(frames, 64);
    std::vector<std::uintptr_t> out;
    for (int i = skip + 1; i < count; ++i)
        out.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
    return out;
}
#endif

QByteArray readMemory(std::uintptr_t from, std::size_t size) {
    QByteArray out(static_cast<qsizetype>(size), '\0');
    out.resize(static_cast<qsizetype>(record::copyMemory(out.data(), from, size)));
    return out;
}

} // namespace quillmark::crashreport::thisProcess
