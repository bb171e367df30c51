#include "Disassembler.h"

#include <capstone/capstone.h>
#include <vector>

namespace quillmark::crashreport {
namespace {

struct Instruction {
    std::uint64_t address;
    QString text;
};

// Decodes from `offset` on; x86 code has no marks where instructions start, so a start that does
// not land on `failing` is no good.
std::vector<Instruction> decode(csh handle, const QByteArray& code, std::uintptr_t codeAddress,
                                std::size_t offset) {
    std::vector<Instruction> out;
    cs_insn* insn = nullptr;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(code.constData()) + offset;
    const std::size_t count =
        cs_disasm(handle, bytes, static_cast<std::size_t>(code.size()) - offset,
                  codeAddress + offset, 0, &insn);
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({insn[i].address, QStringLiteral("%1 %2")
                                            .arg(QString::fromLatin1(insn[i].mnemonic),
                                                 QString::fromLatin1(insn[i].op_str))
                                            .trimmed()});
    if (count)
        cs_free(insn, count);
    return out;
}

} // namespace

QString disassemble(const QByteArray& code, std::uintptr_t codeAddress, std::uintptr_t failing,
                    std::uintptr_t functionStart, int limit) {
    if (code.isEmpty() || failing < codeAddress ||
        failing >= codeAddress + static_cast<std::uintptr_t>(code.size()))
        return QStringLiteral("  (no code at the failing address)\n");
    csh handle{};
#if defined(__x86_64__) || defined(_M_X64)
    if (cs_open(CS_ARCH_X86, CS_MODE_64, &handle) != CS_ERR_OK)
#elif defined(__aarch64__) || defined(_M_ARM64)
    if (cs_open(CS_ARCH_ARM64, CS_MODE_ARM, &handle) != CS_ERR_OK)
#else
    if (true)
#endif
        return QStringLiteral("  (no disassembler for this processor)\n");

    std::vector<std::size_t> starts;
    if (functionStart >= codeAddress && functionStart <= failing)
        starts.push_back(functionStart - codeAddress);
    for (std::size_t offset = 0; offset < 16 && codeAddress + offset <= failing; ++offset)
        starts.push_back(offset);
    starts.push_back(failing - codeAddress);

    std::vector<Instruction> chosen;
    std::size_t at = 0;
    for (std::size_t start : starts) {
        auto decoded = decode(handle, code, codeAddress, start);
        for (std::size_t i = 0; i < decoded.size(); ++i)
            if (decoded[i].address == failing) {
                chosen = std::move(decoded);
                at = i;
                break;
            }
        if (!chosen.empty())
            break;
    }
    cs_close(&handle);

    QString out;
    const std::size_t first = at >= static_cast<std::size_t>(limit) ? at - limit : 0;
    const std::size_t last = std::min(chosen.size(), at + static_cast<std::size_t>(limit));
    for (std::size_t i = first; i < last; ++i)
        out += QStringLiteral("%1 %2  %3\n")
                   .arg(i == at ? QStringLiteral(">") : QStringLiteral(" "))
                   .arg(chosen[i].address, 16, 16, QLatin1Char('0'))
                   .arg(chosen[i].text);
    return out.isEmpty() ? QStringLiteral("  (the code could not be decoded)\n") : out;
}

} // namespace quillmark::crashreport
