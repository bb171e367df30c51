#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace quillmark::desktop {

// The main window's title, by which tests find it.
inline constexpr const char* WindowTitle = "Another Brenlow Software Tool";

// Polls `ready` every 50 ms for at most `milliseconds`.
template <typename Ready> bool waitFor(Ready ready, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// What a test of the real program on a real desktop needs that may be missing; a message naming
// it, or nothing when all is there.
std::optional<std::string> missingTools(const QStringList& tools);

// Runs a command to its end (10 s at most) and gives its standard output; throws if it fails.
QString command(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment);

// A child process ended by its owner: terminated, then killed if it will not go within 5 s.
class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // Starts it; `readyLine`, when given, waits (30 s at most) for the first line it writes to
    // standard output.
    void start(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment, QString* readyLine = nullptr);
    // Waits for it to end by itself; false when it is still running after `milliseconds`.
    bool waitForExit(int milliseconds);
    void stop();
    // Its exit code; -1 when a signal ended it.
    int exitCode() const {
        return process_ && process_->exitStatus() == QProcess::NormalExit ? process_->exitCode()
                                                                          : -1;
    }
    bool running() const {
        return process_ && process_->state() == QProcess::Running &&
               !process_->waitForFinished(0); // which notes an end that has come meanwhile
    }
    // What it has written so far; with how it ended, if it has.
    QString output() const;
    qint64 processId() const { return process_ ? process_->processId() : 0; }

  private:
    std::unique_ptr<QProcess> process_;
};

// A private session bus, so that the accessibility bus it starts belongs to the test alone.
class SessionBus {
  public:
    explicit SessionBus(QProcessEnvironment& environment);
    QString address() const { return address_; }

  private:
    Child daemon_;
    QString address_;
};

// An X server of its own (Xvfb) at 96 dpi with a window manager (IceWM), as scripts/xdesktop.sh
// starts them, and a session bus.
class VirtualDesktop {
  public:
    static std::optional<std::string> missing();
    explicit VirtualDesktop(QSize size = {1280, 1024});
    ~VirtualDesktop();

    // DISPLAY, the session bus and a runtime folder of its own; nothing of the user's desktop.
    const QProcessEnvironment& environment() const { return environment_; }
    QString display() const { return environment_.value("DISPLAY"); }
    // The work area the window manager leaves free of its task bar.
    QRect workArea() const;

  private:
    QTemporaryDir scratch_;
    QProcessEnvironment environment_;
    Child desktop_; // Xvfb and IceWM
    std::unique_ptr<SessionBus> bus_;
};

// A headless Wayland compositor of its own (weston) and a session bus; no X server.
class WaylandDesktop {
  public:
    static std::optional<std::string> missing();
    explicit WaylandDesktop(QSize size = {1280, 1024});
    ~WaylandDesktop();

    // WAYLAND_DISPLAY, the session bus and a runtime folder of its own.
    const QProcessEnvironment& environment() const { return environment_; }

  private:
    QTemporaryDir scratch_;
    QProcessEnvironment environment_;
    std::unique_ptr<SessionBus> bus_;
    Child compositor_;
};

// One start of the real program with a settings folder of its own, ended by closing its window.
class Program {
  public:
    // How the window comes up: on the screen, or minimised (managed by the window manager, but
    // iconic).
    enum class Shown { OnScreen, Minimised };
    Program(const QProcessEnvironment& desktop, const QString& configFolder,
            const QStringList& extraEnvironment = {}, Shown shown = Shown::OnScreen);
    // The X window of the main window, once it is shown and placed.
    QString windowId() const { return window_; }
    // The frame's rectangle in screen pixels, as the window manager drew it.
    QRect frame() const;
    // Closes the window as a user would, with Alt+F4 through the window manager, and waits for the
    // end.
    void closeByWindowManager();
    // Asks the window manager to close the window, as its window list does; also for a minimised
    // window. Waits for the end.
    void closeByRequest();
    // Types into the focused control of the window, as the keyboard would (X11 only).
    void type(const QString& text);
    // Waits for the program to end after its window was closed some other way.
    void waitForEnd();
    // Sends the program a signal, as the end of a session or kill would.
    void signal(int number) const;
    // Waits for the program to end, whatever its exit code: that code, -1 when a signal ended it.
    // Throws if it is still running after 15 s.
    int waitForExitCode();
    // What it wrote to standard output and standard error so far.
    QString output() const { return process_.output(); }
    const QProcessEnvironment& environment() const { return environment_; }

  private:
    QProcessEnvironment environment_;
    Child process_;
    QString window_;
};

// The settings file of a configuration folder: read whole, written whole.
QString readSettings(const QString& configFolder);
void writeSettings(const QString& configFolder, const QString& text);
// The value of one key of the settings file, or nothing.
std::optional<QString> settingsValue(const QString& configFolder, const QString& key);
// A settings file for a run of `table` (id, src into dst) on `server` as `login` with SQL Server
// authentication: all the window needs but the password, which is never stored.
QString runSettings(const QString& server, const QString& login, const QString& database,
                    const QString& table);

} // namespace quillmark::desktop

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
