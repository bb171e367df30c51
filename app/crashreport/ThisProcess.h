#pragma once

#include "crashreport/record/CopyMemory.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

// The few facts about our own process that each system gives its own way.
namespace quillmark::crashreport::thisProcess {

qint64 id();
qint64 threadId();
QByteArray readMemory(std::uintptr_t from, std::size_t size); // copyMemory into a new array
std::vector<std::uintptr_t> stack(int skip); // return addresses, callers of the caller on

} // namespace quillmark::crashreport::thisProcess
