#include "FatalSignals.h"

#ifdef _WIN32
#include "CopyMemory.h"
#include "RecordWriter.h"
#include "Secrets.h"

#include <csignal>
#include <cstring>
#include <cwchar>
#include <exception>
#include <string>
#include <tlhelp32.h>
#include <windows.h>

// Windows: a structured exception that nothing handles reaches the unhandled-exception filter,
// which writes the raw record and starts the box process, as the signal handler does elsewhere.
namespace quillmark::crashreport {
namespace {

using record::copyText;
using record::Writer;

constexpr DWORD terminateCode =
    0xE0000001; // raised by std::terminate and abort() to reach the filter
constexpr std::size_t pathSize = 4096;

wchar_t programPath[pathSize];
wchar_t recordPrefix[pathSize]; // "<folder>\crash-"
char terminateClass[256];
char terminateMessage[1024];
volatile LONG handling = 0;

const char* exceptionName(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
        return "access violation";
    case EXCEPTION_IN_PAGE_ERROR:
        return "in-page error";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        return "datatype misalignment";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION:
        return "privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return "integer division by zero";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
        return "floating-point error";
    case EXCEPTION_STACK_OVERFLOW:
        return "stack overflow";
    case terminateCode:
        return "std::terminate";
    default:
        return "unhandled exception";
    }
}

void writeToFile(void* target, const char* bytes, std::size_t size) {
    DWORD written = 0;
    WriteFile(*static_cast<HANDLE*>(target), bytes, static_cast<DWORD>(size), &written, nullptr);
}

void narrow(char* to, std::size_t size, const wchar_t* from) {
    if (WideCharToMultiByte(CP_UTF8, 0, from, -1, to, static_cast<int>(size), nullptr, nullptr) ==
        0)
        to[0] = 0;
}

void writeRecord(HANDLE file, EXCEPTION_POINTERS* info) {
    Writer out(writeToFile, &file);
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    out.text("cause ").text(exceptionName(code)).text(" (0x").hex(code).text(")\n");
    out.text("pid ").dec(GetCurrentProcessId()).text("\n");
    out.text("tid ").dec(GetCurrentThreadId()).text("\n");
    if (code == terminateCode) {
        secrets::scrubRaw(terminateMessage, std::strlen(terminateMessage));
        out.text("class ").text(terminateClass).text("\n");
        out.text("message ").text(terminateMessage).text("\n");
    }
    std::uintptr_t pc = reinterpret_cast<std::uintptr_t>(info->ExceptionRecord->ExceptionAddress),
                   sp = 0;
#if defined(_M_X64) || defined(__x86_64__)
    const CONTEXT& c = *info->ContextRecord;
    const struct {
        const char* name;
        DWORD64 value;
    } registers[] = {{"rax", c.Rax}, {"rbx", c.Rbx},      {"rcx", c.Rcx}, {"rdx", c.Rdx},
                     {"rsi", c.Rsi}, {"rdi", c.Rdi},      {"rbp", c.Rbp}, {"rsp", c.Rsp},
                     {"r8", c.R8},   {"r9", c.R9},        {"r10", c.R10}, {"r11", c.R11},
                     {"r12", c.R12}, {"r13", c.R13},      {"r14", c.R14}, {"r15", c.R15},
                     {"rip", c.Rip}, {"eflags", c.EFlags}};
    for (const auto& r : registers)
        out.text("reg ").text(r.name).text(" ").hex(r.value).text("\n");
    pc = c.Rip;
    sp = c.Rsp;
#endif
    // The filter runs on the failing thread, below the system's dispatch frames: the failing
    // address first, then what lies under it.
    out.text("frame ").hex(pc).text("\n");
    void* frames[64];
    const USHORT count = RtlCaptureStackBackTrace(0, 64, frames, nullptr);
    bool below = false;
    for (USHORT i = 0; i < count; ++i) {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (below)
            out.text("frame ").hex(address).text("\n");
        below = below || (address > pc - 16 && address <= pc + 16);
    }

    unsigned char memory[512];
    std::size_t got = sp ? thisProcess::copyMemory(memory, sp, sizeof memory) : 0;
    secrets::scrubRaw(reinterpret_cast<char*>(memory), got);
    out.text("stack ").hex(sp).text(" ").bytes(memory, got).text("\n");
    const std::uintptr_t codeStart = pc > 64 ? pc - 64 : 0;
    got = pc ? thisProcess::copyMemory(memory, codeStart, 128) : 0;
    out.text("code ").hex(codeStart).text(" ").bytes(memory, got).text("\n");

    if (HANDLE threads = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        threads != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Thread32First(threads, &entry); more; more = Thread32Next(threads, &entry))
            if (entry.th32OwnerProcessID == GetCurrentProcessId())
                out.text("thread ").dec(entry.th32ThreadID).text(" thread\n");
        CloseHandle(threads);
    }
    // The modules in the form of a Linux memory map, which the report reads.
    out.text("maps\n");
    if (HANDLE modules = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
        modules != INVALID_HANDLE_VALUE) {
        MODULEENTRY32W entry{};
        entry.dwSize = sizeof entry;
        char path[MAX_PATH * 3];
        for (BOOL more = Module32FirstW(modules, &entry); more;
             more = Module32NextW(modules, &entry)) {
            const auto start = reinterpret_cast<std::uintptr_t>(entry.modBaseAddr);
            narrow(path, sizeof path, entry.szExePath);
            out.text("")
                .hex(start)
                .text("-")
                .hex(start + entry.modBaseSize)
                .text(" r-xp 0 00:00 0 ")
                .text(path)
                .text("\n");
        }
        CloseHandle(modules);
    }
}

void startBoxProcess(const wchar_t* recordPath) {
    std::wstring command =
        L"\"" + std::wstring(programPath) + L"\" " +
        std::wstring(boxProcessArgument, boxProcessArgument + std::strlen(boxProcessArgument)) +
        L" \"" + recordPath + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(programPath, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

LONG WINAPI onUnhandled(EXCEPTION_POINTERS* info) {
    if (InterlockedExchange(&handling, 1) != 0)
        return EXCEPTION_CONTINUE_SEARCH;
    wchar_t recordPath[pathSize + 32];
    const std::wstring path =
        std::wstring(recordPrefix) + std::to_wstring(GetCurrentProcessId()) + L".raw";
    wcsncpy(recordPath, path.c_str(), pathSize + 31);
    recordPath[pathSize + 31] = 0;
    HANDLE file = CreateFileW(recordPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        writeRecord(file, info);
        CloseHandle(file);
        startBoxProcess(recordPath);
    }
    return EXCEPTION_EXECUTE_HANDLER; // the process ends with the exception's code
}

void onTerminate() {
    record::rememberTerminateCause(terminateClass, sizeof terminateClass, terminateMessage,
                                   sizeof terminateMessage);
    RaiseException(terminateCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    std::_Exit(3);
}

void onAbort(int) {
    copyText(terminateMessage, sizeof terminateMessage, "abort() was called");
    RaiseException(terminateCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

} // namespace

void installFatalHandlers(const QString& programFile, const QString& recordFolder) {
    const std::wstring program = programFile.toStdWString();
    const std::wstring prefix = (recordFolder + QStringLiteral("/crash-")).toStdWString();
    wcsncpy(programPath, program.c_str(), pathSize - 1);
    wcsncpy(recordPrefix, prefix.c_str(), pathSize - 1);
    ULONG reserve = 64 * 1024; // room for the filter after a stack overflow
    SetThreadStackGuarantee(&reserve);
    SetUnhandledExceptionFilter(onUnhandled);
    std::set_terminate(onTerminate);
    std::signal(SIGABRT, onAbort);
}

} // namespace quillmark::crashreport
#endif
