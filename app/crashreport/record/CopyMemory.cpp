#include "crashreport/record/CopyMemory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/uio.h>
#include <unistd.h>
#endif

namespace quillmark::crashreport::record {

#ifdef _WIN32
std::size_t copyMemory(void* to, std::uintptr_t from, std::size_t size) noexcept {
    SIZE_T got = 0;
    if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(from), to, size, &got))
        return 0;
    return got;
}
#else
std::size_t copyMemory(void* to, std::uintptr_t from, std::size_t size) noexcept {
    iovec local{to, size};
    iovec remote{reinterpret_cast<void*>(from), size};
    const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}
#endif

} // namespace quillmark::crashreport::record
