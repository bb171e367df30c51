#pragma once

namespace quillmark::crashreport {
class Application;
}

namespace quillmark::app {

// Creates the main window, shows it as the start-up asked, runs the message loop until the end
// request and destroys the window again (which writes the settings). Returns the exit code: 1,
// after a message naming it, when the settings file exists and cannot be read. The window's
// settings failures go to `application`'s report of failures.
int runMainWindow(crashreport::Application& application);

} // namespace quillmark::app
