#include "Symbolizer.h"

#if defined(__linux__)

#include "crashreport/record/ExceptionType.h"

#include <QFileInfo>
#include <cstdio>
#include <elfutils/libdwfl.h>
#include <filesystem>
#include <string>

namespace quillmark::crashreport {
namespace {

// libdwfl's own places (beside the module, in .debug, under /usr/lib/debug by build id), and the
// lib/debug beside this program's bin folder: a package unpacked into a folder of its own keeps its
// debug package's files there. The box process that makes a report runs the program that crashed.
// Made once, never changed.
const Dwfl_Callbacks& callbacks() {
    static std::string path = [] {
        std::string p = ":.debug:/usr/lib/debug";
        std::error_code error;
        const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) {
            const auto own = program.parent_path().parent_path() / "lib" / "debug";
            if (own != "/usr/lib/debug" && std::filesystem::is_directory(own, error))
                p += ":" + own.string();
        }
        return p;
    }();
    static char* pointer = path.data();
    static const Dwfl_Callbacks table = {
        dwfl_linux_proc_find_elf,
        dwfl_standard_find_debuginfo,
        nullptr,
        &pointer,
    };
    return table;
}

QString demangle(const char* name) {
    return QString::fromStdString(record::demangled(name));
}

} // namespace

Symbolizer::Symbolizer(const QByteArray& maps) : dwfl_(dwfl_begin(&callbacks())) {
    if (!dwfl_ || maps.isEmpty())
        return;
    QByteArray copy = maps;
    if (FILE* file = fmemopen(copy.data(), static_cast<size_t>(copy.size()), "r")) {
        dwfl_report_begin(dwfl_);
        dwfl_linux_proc_maps_report(dwfl_, file);
        dwfl_report_end(dwfl_, nullptr, nullptr);
        std::fclose(file);
    }
}

Symbolizer::~Symbolizer() {
    if (dwfl_)
        dwfl_end(dwfl_);
}

Symbolizer::Location Symbolizer::locate(std::uintptr_t address, bool returnAddress) const {
    Location where;
    if (!dwfl_)
        return where;
    const Dwarf_Addr lookup = returnAddress && address > 0 ? address - 1 : address;
    Dwfl_Module* module = dwfl_addrmodule(dwfl_, lookup);
    if (!module)
        return where;
    Dwarf_Addr start = 0;
    const char* name =
        dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
    where.module = QFileInfo(QString::fromUtf8(name ? name : "?")).fileName();
    where.offset = address - start;
    GElf_Off symbolOffset = 0;
    GElf_Sym symbol{};
    if (const char* function = dwfl_module_addrinfo(module, lookup, &symbolOffset, &symbol, nullptr,
                                                    nullptr, nullptr)) {
        where.function = demangle(function);
        where.functionStart = lookup - symbolOffset;
    }
    if (Dwfl_Line* line = dwfl_module_getsrc(module, lookup)) {
        int lineNumber = 0;
        if (const char* file =
                dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr)) {
            where.file = QFileInfo(QString::fromUtf8(file)).fileName();
            where.line = lineNumber;
        }
    }
    return where;
}

} // namespace quillmark::crashreport

#elif defined(_WIN32)
// libdw reads ELF files only; Windows programs are PE files. The Windows build's reports give the
// call stack as bare addresses.
namespace quillmark::crashreport {

Symbolizer::Symbolizer(const QByteArray&) {}
Symbolizer::~Symbolizer() = default;
Symbolizer::Location Symbolizer::locate(std::uintptr_t, bool) const {
    return {};
}

} // namespace quillmark::crashreport
#endif
