#pragma once

namespace quillmark::crashreport {
class Application;
}

namespace quillmark::app {

// Creates the main window, shows it as the start-up asked, runs the message loop until the end
// request (the window closed, or SIGTERM, SIGHUP or SIGINT, which close it) and writes the
// settings as the loop ends. Returns the exit code: 1, after a message naming the file and the
// reason, when the settings file exists and cannot be read, or cannot be written at the end (that
// message goes to standard error when a signal ended the program). The window's other settings
// failures go to `application`'s report of failures.
int runMainWindow(crashreport::Application& application);

} // namespace quillmark::app
