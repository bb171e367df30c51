#include "RecordWriter.h"

#include "crashreport/record/CopyMemory.h"
#include "crashreport/record/CpuRegisters.h"
#include "crashreport/record/ExceptionType.h"
#include "crashreport/record/SecretBytes.h"

#include <cstring>
#include <exception>

namespace quillmark::crashreport::record {
namespace {

constexpr char digits[] = "0123456789abcdef";
constexpr std::size_t stackBytes = 512;
constexpr std::size_t codeBefore = 64, codeBytes = 128; // around the failing instruction

char terminateClass[256];
char terminateMessage[1024];

} // namespace

void copyText(char* to, std::size_t size, const char* from) noexcept {
    std::size_t i = 0;
    for (; from && from[i] && i + 1 < size; ++i)
        to[i] = from[i] == '\n' || from[i] == '\r' ? ' ' : from[i];
    to[i] = 0;
}

Writer& Writer::text(const char* s) noexcept {
    while (*s)
        put(*s++);
    return *this;
}

Writer& Writer::hex(std::uint64_t value) noexcept {
    char reversed[16];
    int n = 0;
    do {
        reversed[n++] = digits[value & 15];
        value >>= 4;
    } while (value);
    while (n)
        put(reversed[--n]);
    return *this;
}

Writer& Writer::dec(std::uint64_t value) noexcept {
    char reversed[20];
    int n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        put(reversed[--n]);
    return *this;
}

Writer& Writer::bytes(const unsigned char* data, std::size_t size) noexcept {
    for (std::size_t i = 0; i < size; ++i) {
        put(digits[data[i] >> 4]);
        put(digits[data[i] & 15]);
    }
    return *this;
}

Writer& Writer::raw(const char* data, std::size_t size) noexcept {
    for (std::size_t i = 0; i < size; ++i)
        put(data[i]);
    return *this;
}

void Writer::flush() noexcept {
    sink_(target_, buffer_, used_);
    used_ = 0;
}

void Writer::put(char c) noexcept {
    if (used_ == sizeof buffer_)
        flush();
    buffer_[used_++] = c;
}

void writeRecord(const Fault& fault, const Platform& platform) noexcept {
    Writer out(platform.write, platform.file);
    out.text("cause ").text(fault.cause);
    if (fault.code)
        out.text(" (0x").hex(*fault.code).text(")");
    out.text("\n");
    out.text("pid ").dec(fault.processId).text("\n");
    out.text("tid ").dec(fault.threadId).text("\n");
    if (fault.terminated) {
        scrubSecrets(terminateMessage, std::strlen(terminateMessage));
        out.text("class ").text(terminateClass).text("\n");
        out.text("message ").text(terminateMessage).text("\n");
    }
    if (fault.registers)
        for (std::size_t i = 0; i < cpuRegisterCount; ++i)
            out.text("reg ").text(cpuRegisterNames[i]).text(" ").hex(fault.registers[i]).text("\n");
    for (std::size_t i = 0; i < fault.frameCount; ++i)
        out.text("frame ").hex(fault.frames[i]).text("\n");

    unsigned char memory[stackBytes];
    std::size_t got = fault.sp ? copyMemory(memory, fault.sp, sizeof memory) : 0;
    scrubSecrets(reinterpret_cast<char*>(memory), got);
    out.text("stack ").hex(fault.sp).text(" ").bytes(memory, got).text("\n");
    const std::uintptr_t codeStart = fault.pc > codeBefore ? fault.pc - codeBefore : 0;
    got = fault.pc ? copyMemory(memory, codeStart, codeBytes) : 0;
    out.text("code ").hex(codeStart).text(" ").bytes(memory, got).text("\n");
    platform.listThreads(out);
    out.text("maps\n");
    platform.listModules(out);
}

const char* causeName(std::span<const CauseName> names, std::uint64_t code,
                      const char* otherwise) noexcept {
    for (const CauseName& known : names)
        if (known.code == code)
            return known.name;
    return otherwise;
}

void rememberTerminateCause() {
    if (std::exception_ptr current = std::current_exception()) {
        if (const std::type_info* type = currentExceptionType())
            copyText(terminateClass, sizeof terminateClass, readableName(*type).c_str());
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            copyText(terminateMessage, sizeof terminateMessage, e.what());
        } catch (...) {
        }
    } else {
        copyText(terminateMessage, sizeof terminateMessage,
                 "std::terminate was called without an exception");
    }
}

void rememberTerminateMessage(const char* text) noexcept {
    copyText(terminateMessage, sizeof terminateMessage, text);
}

} // namespace quillmark::crashreport::record
