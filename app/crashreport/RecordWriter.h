#pragma once

#include "ExceptionType.h"

#include <cstddef>
#include <cstdint>
#include <exception>

// What the crash handlers of every system share: a writer of the raw record that needs no heap, and
// the words kept from std::terminate for the record.
namespace quillmark::crashreport::record {

inline void copyText(char* to, std::size_t size, const char* from) noexcept {
    std::size_t i = 0;
    for (; from && from[i] && i + 1 < size; ++i)
        to[i] = from[i] == '\n' || from[i] == '\r' ? ' ' : from[i];
    to[i] = 0;
}

// A small buffered writer of text, numbers and hex bytes onto a file descriptor.
class Writer {
  public:
    using Sink = void (*)(void* target, const char* bytes, std::size_t size);
    Writer(Sink sink, void* target) : sink_(sink), target_(target) {}
    ~Writer() { flush(); }
    Writer& text(const char* s) {
        while (*s)
            put(*s++);
        return *this;
    }
    Writer& hex(std::uint64_t value) {
        char digits[16];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value);
        while (n)
            put(digits[--n]);
        return *this;
    }
    Writer& dec(std::uint64_t value) {
        char digits[20];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value);
        while (n)
            put(digits[--n]);
        return *this;
    }
    Writer& bytes(const unsigned char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            put("0123456789abcdef"[data[i] >> 4]);
            put("0123456789abcdef"[data[i] & 15]);
        }
        return *this;
    }
    Writer& raw(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            put(data[i]);
        return *this;
    }
    void flush() {
        sink_(target_, buffer_, used_);
        used_ = 0;
    }

  private:
    void put(char c) {
        if (used_ == sizeof buffer_)
            flush();
        buffer_[used_++] = c;
    }
    Sink sink_;
    void* target_;
    char buffer_[1024];
    std::size_t used_ = 0;
};

// Keeps the class and text of the exception std::terminate was called for (or says there was
// none); the handler then writes them into the record.
inline void rememberTerminateCause(char* className, std::size_t classSize, char* message,
                                   std::size_t messageSize) {
    if (std::exception_ptr current = std::current_exception()) {
        if (const std::type_info* type = currentExceptionType())
            copyText(className, classSize, readableName(*type).c_str());
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            copyText(message, messageSize, e.what());
        } catch (...) {
        }
    } else {
        copyText(message, messageSize, "std::terminate was called without an exception");
    }
}

} // namespace quillmark::crashreport::record
