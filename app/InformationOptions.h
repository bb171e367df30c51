#pragma once

#include <ostream>

namespace quillmark::app {

// --help and --version: answered on `out` before anything of the window is made, so that they work
// without a display (help2man reads them at build time). Returns true when one was answered and
// the program should end with status 0.
bool answerInformationOption(int argc, char** argv, std::ostream& out);

} // namespace quillmark::app
