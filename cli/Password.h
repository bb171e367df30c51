#pragma once

#include "RunRequest.h"

#include <string>

namespace quillmark::cli {

// The password of an SQL login, never from the command line (which the process list shows):
// --password-file's first line, else QUILLMARK_PASSWORD, else asked on the terminal without echo;
// with none of them (no terminal) it is empty, as an empty password box. Throws BadRequest when
// the file cannot be read.
std::u16string passwordFor(const RunRequest& request);

} // namespace quillmark::cli
