#pragma once

#include <QApplication>
#include <QString>
#include <optional>

// Catches every failure nothing else in the program catches, saves a report of it to the report
// file and lets the user decide how to go on.
namespace quillmark::crashreport {

// The application object: an exception escaping an event handler reaches the reporter here.
class Application : public QApplication {
    Q_OBJECT
  public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // For code that catches a failure it can't handle itself: called inside its catch block, the
    // exception being handled is reported; elsewhere `text` is, with the stack of the call.
    void reportFailure(const QString& text);
};

// Sets up the handlers for std::terminate and the fatal signals. Call once the application object
// exists.
void install();

// The message loop; an exception that escapes it is reported and, if the user continues, the loop
// is entered again. Returns what the loop returned.
int runMessageLoop(QApplication& application);

// The process the fatal-signal handler starts to show the box: true if this is one, in which case
// `exitCode` is what main should return.
bool runBoxProcessIfAsked(int argc, char** argv, int& exitCode);

// Where reports go: "bugreport.txt" in the Quillmark folder of the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share, on Windows the local application data).
QString reportFilePath();

// The checksum stamped into a program file after linking: the text to show if the file no longer
// matches it, nothing if it matches or carries no stamp.
std::optional<QString> checkProgramFile(const QString& path);

// Checks the running program file and, if it is damaged, says so in a box. False if damaged.
bool checkProgramFileAtStart();

} // namespace quillmark::crashreport
