#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The raw record a crashed process leaves for the box process: "key value" lines, then "maps" and
// the memory map. Each system's handler finds out about the failure in its own way and hands it
// here; everything below runs in that handler, so it uses no heap, no locks and no stdio.
namespace quillmark::crashreport::record {

// Copies a C string, at most `size` bytes with its end, line breaks made spaces.
void copyText(char* to, std::size_t size, const char* from) noexcept;

// A small buffered writer of text, numbers and hex bytes onto what its sink writes to.
class Writer {
  public:
    using Sink = void (*)(void* target, const char* bytes, std::size_t size);
    Writer(Sink sink, void* target) noexcept : sink_(sink), target_(target) {}
    ~Writer() { flush(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    Writer& text(const char* s) noexcept;
    Writer& hex(std::uint64_t value) noexcept;
    Writer& dec(std::uint64_t value) noexcept;
    Writer& bytes(const unsigned char* data, std::size_t size) noexcept; // as hex digits
    Writer& raw(const char* data, std::size_t size) noexcept;
    void flush() noexcept;

  private:
    void put(char c) noexcept;
    Sink sink_;
    void* target_;
    char buffer_[1024];
    std::size_t used_ = 0;
};

// What the handler found out. Addresses and lists it could not learn are 0 and empty.
struct Fault {
    const char* cause = "";
    std::optional<std::uint64_t> code; // the system's number for the cause, where it has one
    bool terminated = false;           // by std::terminate: the kept class and text follow
    std::uint64_t processId = 0;
    std::uint64_t threadId = 0;
    const std::uint64_t* registers = nullptr; // cpuRegisterCount of them, or none
    const std::uintptr_t* frames = nullptr;   // the failing one first
    std::size_t frameCount = 0;
    std::uintptr_t pc = 0;
    std::uintptr_t sp = 0;
};

// What only the system knows how to do.
struct Platform {
    Writer::Sink write; // onto the record's file
    void* file;
    void (*listThreads)(Writer& out); // a line "thread <id> <name>" each
    void (*listModules)(Writer& out); // in the form of Linux's /proc/self/maps, which the box reads
};

void writeRecord(const Fault& fault, const Platform& platform) noexcept;

// A system's number for a kind of failure and its name in the record's cause.
struct CauseName {
    std::uint64_t code;
    const char* name;
};
const char* causeName(std::span<const CauseName> names, std::uint64_t code,
                      const char* otherwise) noexcept;

// Kept from a terminate handler (not a signal handler: this may allocate) for the next record:
// the class and text of the exception std::terminate was called for, or that there was none.
void rememberTerminateCause();
void rememberTerminateMessage(const char* text) noexcept;

} // namespace quillmark::crashreport::record
