#pragma once

class QApplication;

namespace quillmark::app {

// Creates the main window, shows it as the start-up asked, runs the message loop until the end
// request and destroys the window again (which writes the settings). Returns the exit code: 1,
// after a message naming it, when the settings file exists and cannot be read.
int runMainWindow(QApplication& application);

} // namespace quillmark::app
