#include "ThisProcess.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/syscall.h>
#include <sys/uio.h>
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

std::size_t copyMemory(void* to, std::uintptr_t from, std::size_t size) noexcept {
    SIZE_T got = 0;
    if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(from), to, size, &got))
        return 0;
    return got;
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

std::size_t copyMemory(void* to, std::uintptr_t from, std::size_t size) noexcept {
    iovec local{to, size};
    iovec remote{reinterpret_cast<void*>(from), size};
    const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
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
    out.resize(static_cast<qsizetype>(copyMemory(out.data(), from, size)));
    return out;
}

} // namespace quillmark::crashreport::thisProcess
