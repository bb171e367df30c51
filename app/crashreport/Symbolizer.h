#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

struct Dwfl;

namespace quillmark::crashreport {

// Turns addresses of a process into module-relative addresses, function names and source lines,
// from the process's memory map and the modules' debug information on disk.
class Symbolizer {
  public:
    explicit Symbolizer(const QByteArray& maps);
    ~Symbolizer();
    Symbolizer(const Symbolizer&) = delete;
    Symbolizer& operator=(const Symbolizer&) = delete;

    struct Location {
        QString module;            // file name of the module, empty if none maps the address
        std::uintptr_t offset = 0; // address relative to the module's start
        QString function;          // demangled, empty if unknown
        std::uintptr_t functionStart = 0;
        QString file; // source file, empty if no line information
        int line = 0;
    };
    // `returnAddress` looks the line up one byte earlier, inside the call instruction.
    Location locate(std::uintptr_t address, bool returnAddress) const;

  private:
    Dwfl* dwfl_ = nullptr;
};

} // namespace quillmark::crashreport
