#pragma once
// One run through the window, for the benchmarks that time the window's run.

#include "ufrmMain.h"

#include <QString>

namespace bench {

// Clicks Start and returns the status text once the run has ended; a message box is an error.
QString runThroughWindow(quillmark::ui::TfrmMain& form);

} // namespace bench
