#pragma once

#include "Interrupt.h"
#include "RunRequest.h"

#include <ostream>

namespace quillmark::cli {

// Runs the request: connects, counts, converts the table (in key ranges on sessions of their own
// with --jobs), and ends with the summary. Progress goes to `err`, redrawn in place only when it
// is a terminal; the JSON summary to `out`. Returns the exit status. Throws BadRequest for a
// password file that cannot be read.
int runCommand(const RunRequest& request, std::ostream& out, std::ostream& err, bool errIsTerminal,
               const InterruptCounter& interrupts);

} // namespace quillmark::cli
