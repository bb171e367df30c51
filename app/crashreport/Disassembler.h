#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace quillmark::crashreport {

// A few instructions before and from `failing`, out of `code` that starts at `codeAddress`;
// `functionStart` (0 if unknown) is where decoding can safely begin. The failing one is marked ">".
QString disassemble(const QByteArray& code, std::uintptr_t codeAddress, std::uintptr_t failing,
                    std::uintptr_t functionStart, int limit);

} // namespace quillmark::crashreport
