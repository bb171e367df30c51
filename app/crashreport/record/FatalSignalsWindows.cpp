#include "RecordWriter.h"
#include "crashreport/record/CpuRegisters.h"
#include "crashreport/record/FatalHandlers.h"

#include <csignal>
#include <cstring>
#include <cwchar>
#include <exception>
#include <string>
#include <windows.h>
// after windows.h, whose types it uses
#include <tlhelp32.h>

// Windows: a structured exception that nothing handles reaches the unhandled-exception filter,
// which writes the raw record and starts the box process, as the signal handler does elsewhere.
// The record's path and the box's command line are made at installation: the filter allocates
// nothing.
namespace quillmark::crashreport::record {
namespace {

constexpr DWORD terminateCode =
    0xE0000001; // raised by std::terminate and abort() to reach the filter
constexpr std::size_t pathSize = 4096;
constexpr std::size_t maxFrames = 64;

wchar_t programPath[pathSize];
wchar_t recordPath[pathSize];              // "<folder>/crash-<pid>.raw"
wchar_t boxCommandLine[2 * pathSize + 64]; // CreateProcessW may write into it
volatile LONG handling = 0;

constexpr CauseName exceptionNames[] = {
    {EXCEPTION_ACCESS_VIOLATION, "access violation"},
    {EXCEPTION_IN_PAGE_ERROR, "in-page error"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "datatype misalignment"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "illegal instruction"},
    {EXCEPTION_PRIV_INSTRUCTION, "privileged instruction"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "integer division by zero"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "floating-point error"},
    {EXCEPTION_FLT_INVALID_OPERATION, "floating-point error"},
    {EXCEPTION_FLT_OVERFLOW, "floating-point error"},
    {EXCEPTION_STACK_OVERFLOW, "stack overflow"},
    {terminateCode, "std::terminate"},
};

struct ClosesHandle {
    HANDLE handle;
    ~ClosesHandle() { CloseHandle(handle); }
};

void writeToFile(void* target, const char* bytes, std::size_t size) {
    DWORD written = 0;
    WriteFile(*static_cast<HANDLE*>(target), bytes, static_cast<DWORD>(size), &written, nullptr);
}

// The filter runs on the failing thread, below the system's dispatch frames: the failing address
// first, then what lies under it.
std::size_t captureFrames(std::uintptr_t pc, std::uintptr_t (&frames)[maxFrames + 1]) {
    std::size_t count = 0;
    frames[count++] = pc;
    void* captured[maxFrames];
    const USHORT got = RtlCaptureStackBackTrace(0, maxFrames, captured, nullptr);
    bool below = false;
    for (USHORT i = 0; i < got; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(captured[i]);
        if (below)
            frames[count++] = address;
        below = below || (address > pc - 16 && address <= pc + 16);
    }
    return count;
}

// Calls `each` for every entry of a Toolhelp snapshot of kind `what`.
template <class Entry, class Each>
void walkSnapshot(DWORD what, BOOL(WINAPI* first)(HANDLE, Entry*),
                  BOOL(WINAPI* next)(HANDLE, Entry*), Each each) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(what, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    const ClosesHandle closes{snapshot};
    Entry entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = first(snapshot, &entry); more; more = next(snapshot, &entry))
        each(entry);
}

void listThreads(Writer& out) {
    walkSnapshot(TH32CS_SNAPTHREAD, Thread32First, Thread32Next, [&](const THREADENTRY32& entry) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId())
            out.text("thread ").dec(entry.th32ThreadID).text(" thread\n");
    });
}

void listModules(Writer& out) {
    char path[MAX_PATH * 3];
    walkSnapshot(TH32CS_SNAPMODULE, Module32FirstW, Module32NextW,
                 [&](const MODULEENTRY32W& entry) {
                     const auto start = reinterpret_cast<std::uintptr_t>(entry.modBaseAddr);
                     if (WideCharToMultiByte(CP_UTF8, 0, entry.szExePath, -1, path, sizeof path,
                                             nullptr, nullptr) == 0)
                         path[0] = 0;
                     out.hex(start)
                         .text("-")
                         .hex(start + entry.modBaseSize)
                         .text(" r-xp 0 00:00 0 ")
                         .text(path)
                         .text("\n");
                 });
}

void recordFailure(HANDLE file, EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    Fault fault;
    fault.cause = causeName(exceptionNames, code, "unhandled exception");
    fault.code = code;
    fault.terminated = code == terminateCode;
    fault.processId = GetCurrentProcessId();
    fault.threadId = GetCurrentThreadId();
    fault.pc = reinterpret_cast<std::uintptr_t>(info->ExceptionRecord->ExceptionAddress);
#if defined(_M_X64) || defined(__x86_64__)
    const CONTEXT& c = *info->ContextRecord;
    const std::uint64_t registers[cpuRegisterCount] = {c.Rax, c.Rbx, c.Rcx, c.Rdx, c.Rsi, c.Rdi,
                                                       c.Rbp, c.Rsp, c.R8,  c.R9,  c.R10, c.R11,
                                                       c.R12, c.R13, c.R14, c.R15, c.Rip, c.EFlags};
    fault.registers = registers;
    fault.pc = c.Rip;
    fault.sp = c.Rsp;
#endif
    std::uintptr_t frames[maxFrames + 1];
    fault.frames = frames;
    fault.frameCount = captureFrames(fault.pc, frames);
    writeRecord(fault, {writeToFile, &file, listThreads, listModules});
}

void startBoxProcess() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(programPath, boxCommandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return;
    // The crashed process does not wait: the box stands on its own.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

LONG WINAPI onUnhandled(EXCEPTION_POINTERS* info) {
    if (InterlockedExchange(&handling, 1) != 0)
        return EXCEPTION_CONTINUE_SEARCH;
    HANDLE file = CreateFileW(recordPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return EXCEPTION_EXECUTE_HANDLER;
    {
        const ClosesHandle closes{file}; // before the box process opens it
        recordFailure(file, info);
    }
    startBoxProcess();
    return EXCEPTION_EXECUTE_HANDLER; // the process ends with the exception's code
}

void onTerminate() {
    rememberTerminateCause();
    RaiseException(terminateCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    std::_Exit(3);
}

void onAbort(int) {
    rememberTerminateMessage("abort() was called");
    RaiseException(terminateCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

void copyWide(wchar_t* to, std::size_t size, const std::wstring& from) {
    wcsncpy(to, from.c_str(), size - 1);
    to[size - 1] = 0;
}

} // namespace

void installFatalHandlers(const std::filesystem::path& programFile,
                          const std::filesystem::path& recordFolder) {
    const std::wstring record =
        recordFolder.native() + L"/crash-" + std::to_wstring(GetCurrentProcessId()) + L".raw";
    const std::wstring argument(boxProcessArgument,
                                boxProcessArgument + std::strlen(boxProcessArgument));
    copyWide(programPath, pathSize, programFile.native());
    copyWide(recordPath, pathSize, record);
    copyWide(boxCommandLine, std::size(boxCommandLine),
             L"\"" + programFile.native() + L"\" " + argument + L" \"" + record + L"\"");
    ULONG reserve = 64 * 1024; // room for the filter after a stack overflow
    SetThreadStackGuarantee(&reserve);
    SetUnhandledExceptionFilter(onUnhandled);
    std::set_terminate(onTerminate);
    std::signal(SIGABRT, onAbort);
}

} // namespace quillmark::crashreport::record
