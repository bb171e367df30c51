#pragma once

#include <cstdio>

namespace quillmark::cli {

// Whether a person sits at the other end of the stream: a terminal, or a console on Windows. The
// C runtime's isatty says yes to any character device there, NUL among them.
bool isTerminal(std::FILE* stream);

} // namespace quillmark::cli
