#pragma once

#include "Interrupt.h"
#include "RunRequest.h"

#include <ostream>
#include <string>

namespace quillmark::cli {

// Runs the request with the password of its SQL login: connects, counts, converts the table (in
// key ranges on sessions of their own with --jobs), and ends with the summary. Progress goes to
// `err`, redrawn in place only when it is a terminal; the JSON summary to `out`. Returns the exit
// status.
int runCommand(const RunRequest& request, const std::u16string& password, std::ostream& out,
               std::ostream& err, bool errIsTerminal, const InterruptCounter& interrupts);

} // namespace quillmark::cli
