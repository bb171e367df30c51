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

namespace crashreport::thisProcess {

#ifdef _WIN32
qint64 id() { return GetCurrentProcessId(); }
qint64 threadId() { return GetCurrentThreadId(); }

QByteArray readMemory(std::uintptr_t from, std::size_t size) {
    QByteArray out(static_cast<qsizetype>(size), '\0');
    SIZE_T got = 0;
    if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(from), out.data(), size, &got))
        got = 0;
    out.resize(static_cast<qsizetype>(got));
    return out;
}

std::vector<std::uintptr_t> stack(int skip) {
    void* frames[64];
    const USHORT count = CaptureStackBackTrace(static_cast<DWORD>(skip + 1), 64, frames, nullptr);
    return {reinterpret_cast<std::uintptr_t*>(frames), reinterpret_cast<std::uintptr_t*>(frames) + count};
}
#else
qint64 id() { return getpid(); }
qint64 threadId() { return syscall(SYS_gettid); }

QByteArray readMemory(std::uintptr_t from, std::size_t size) {
    QByteArray out(static_cast<qsizetype>(size), '\0');
    iovec local{out.data(), size};
    iovec remote{reinterpret_cast<void*>(from), size};
    const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    out.resize(got > 0 ? got : 0);
    return out;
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

} // namespace crashreport::thisProcess
