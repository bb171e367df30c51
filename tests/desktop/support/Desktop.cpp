/*
 * Sets up a private desktop, runs the program on it and drives its window with command-line tools.
 * A desktop first makes an environment with a scratch home and runtime folder, then starts its
 * server and session bus and adds their addresses to that environment. Program copies the
 * environment, so the desktop must be complete before a Program is made and must outlive it. The
 * settings functions write the program's file before a start and read it back after its end.
 * Failed steps throw a runtime_error, where possible with what the process wrote.
 */
#include "Desktop.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <stdexcept>

namespace quillmark::desktop {

namespace {

std::runtime_error failure(const QString& text) {
    return std::runtime_error(text.toStdString());
}

// This environment without anything of the user's desktop, with a home and a runtime folder
// (private to its owner, as the session's programs demand) inside `scratch`.
QProcessEnvironment privateEnvironment(const QTemporaryDir& scratch) {
    if (!scratch.isValid())
        throw failure("no temporary folder");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The desktops put back the display and bus variables with their own values; a scale factor
    // comes back only through a Program's extra environment.
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM",
          "QT_SCALE_FACTOR", "XDG_CONFIG_HOME", "AT_SPI_BUS_ADDRESS"})
        environment.remove(name);
    const QString runtime = scratch.filePath("runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert("XDG_RUNTIME_DIR", runtime);
    // With XDG_CONFIG_HOME removed, programs that look for their configuration under the home
    // folder find the scratch folder.
    environment.insert("HOME", scratch.path());
    return environment;
}

} // namespace

// Plain names are searched for on the PATH, absolute paths are checked as they stand. With weston
// and dbus-daemon both absent the message begins "not installed: weston, dbus-daemon".
std::optional<std::string> missingTools(const QStringList& tools) {
    QStringList missing;
    for (const QString& tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << tool;
    if (missing.isEmpty())
        return std::nullopt;
    return "not installed: " + missing.join(", ").toStdString() +
           " (scripts/setup.sh installs them)";
}

// Blocks until the tool ends and returns its standard output untrimmed. Not starting, running
// longer than 10 s, crashing and a non-zero status all throw, so a tool whose failure is an
// expected answer must be run another way.
QString command(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        // After a timeout the tool is still running: it is ended before its error text is read for
        // the message.
        process.kill();
        process.waitForFinished(1000);
        throw failure(program + " " + arguments.join(' ') +
                      " failed: " + QString::fromLocal8Bit(process.readAllStandardError()));
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// With `readyLine` it waits for the first line of standard output and stores it trimmed; without,
// it returns once the process has started.
void Child::start(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& environment, QString* readyLine) {
    process_ = std::make_unique<QProcess>();
    process_->setProcessEnvironment(environment);
    // The channels are merged for output() to show in order. When a ready line is expected they
    // stay apart, so that a warning on standard error is not taken for it.
    if (readyLine == nullptr)
        process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(program, arguments);
    if (!process_->waitForStarted(5000))
        throw failure(program + " did not start");
    if (readyLine != nullptr) {
        // The wait also stops when the process ends, so that an early death does not cost the full
        // 30 s. Hence the second look for a line below; one written just before the end still
        // counts.
        const bool ready = waitFor(
            [&] {
                process_->waitForReadyRead(50);
                return process_->canReadLine() || process_->state() != QProcess::Running;
            },
            30000); // a desktop writes its line after its own waits of up to 10 s each
        if (!ready || !process_->canReadLine())
            throw failure(program + " wrote nothing: " +
                          QString::fromLocal8Bit(process_->readAllStandardError()));
        *readyLine = QString::fromLocal8Bit(process_->readLine()).trimmed();
    }
}

// A child that was not started counts as ended. The state is looked at first because
// waitForFinished returns false for a process that has already ended.
bool Child::waitForExit(int milliseconds) {
    return !process_ || process_->state() == QProcess::NotRunning ||
           process_->waitForFinished(milliseconds);
}

// Asks the process to end and gives it 5 s to clean up before killing it, so a stop can take up to
// about 7 s.
void Child::stop() {
    if (!process_ || process_->state() == QProcess::NotRunning)
        return;
    process_->terminate();
    if (!process_->waitForFinished(5000)) {
        process_->kill();
        process_->waitForFinished(2000);
    }
}

QString Child::output() const {
    if (!process_)
        return {};
    // Without an event loop, output reaches the buffer only while waiting.
    if (process_->state() == QProcess::Running)
        process_->waitForFinished(100);
    // Reading empties the buffer: a second call gives only what was written since.
    QByteArray bytes = process_->readAllStandardOutput();
    if (process_->processChannelMode() != QProcess::MergedChannels)
        bytes += process_->readAllStandardError();
    QString text = QString::fromLocal8Bit(bytes);
    if (process_->state() == QProcess::NotRunning)
        text += process_->exitStatus() == QProcess::CrashExit
                    ? QStringLiteral(" (it crashed)")
                    : QStringLiteral(" (it ended with status %1)").arg(process_->exitCode());
    return text;
}

// The daemon prints its address on descriptor 1, standard output, and that line also tells that it
// is ready. Without forking it stays this child, so stopping the child stops the bus. The caller's
// environment is changed, and programs started from it later find the bus.
SessionBus::SessionBus(QProcessEnvironment& environment) {
    daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"}, environment,
                  &address_);
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address_);
}

std::optional<std::string> VirtualDesktop::missing() {
    return missingTools({"Xvfb", "icewm", "xdotool", "xwininfo", "xprop", "dbus-daemon"});
}

VirtualDesktop::VirtualDesktop(QSize size) {
    environment_ = privateEnvironment(scratch_);
    // It writes the display once the window manager has set its work area.
    QString display;
    desktop_.start(QStringLiteral(QUILLMARK_XDESKTOP),
                   {QString("%1x%2").arg(size.width()).arg(size.height())}, environment_, &display);
    environment_.insert("DISPLAY", display);
    // Services the bus activates inherit its environment, so DISPLAY has to be in there before the
    // daemon starts.
    bus_ = std::make_unique<SessionBus>(environment_);
}

// The reverse of the order of starting: the bus goes while the display is still there.
VirtualDesktop::~VirtualDesktop() {
    bus_.reset();
    desktop_.stop();
}

// The property lists x, y, width and height for one virtual desktop after another, and the first
// four numbers are taken: "= 0, 0, 1280, 999" gives a 1280 x 999 area at the origin. Without the
// property the result is an empty rectangle, which callers must check for.
QRect VirtualDesktop::workArea() const {
    const QString text = command("xprop", {"-root", "_NET_WORKAREA"}, environment_);
    const QRegularExpressionMatch m =
        QRegularExpression(R"(=\s*(-?\d+),\s*(-?\d+),\s*(\d+),\s*(\d+))").match(text);
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
            m.captured(4).toInt()};
}

std::optional<std::string> WaylandDesktop::missing() {
    if (auto tools = missingTools({"weston", "dbus-daemon"}))
        return tools;
    // The plugin is looked for in the folder of the Qt this process runs with.
    const QString plugin =
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libqwayland-generic.so";
    if (!QFile::exists(plugin))
        return "not installed: Qt's Wayland platform, qt6-wayland (scripts/setup.sh installs it)";
    return std::nullopt;
}

WaylandDesktop::WaylandDesktop(QSize size) {
    environment_ = privateEnvironment(scratch_);
    const QString runtime = environment_.value("XDG_RUNTIME_DIR");
    // The bus comes before the compositor here, so weston is started with the bus address in its
    // environment.
    bus_ = std::make_unique<SessionBus>(environment_);

    // A fixed name does not clash between desktops: the socket lies in the runtime folder, and
    // each desktop has its own.
    const QString socket = "quillmark-test";
    compositor_.start("weston",
                      {"--backend=headless-backend.so", QString("--width=%1").arg(size.width()),
                       QString("--height=%1").arg(size.height()), "--socket=" + socket,
                       "--idle-time=0"},
                      environment_);
    // Weston is not asked for a ready line; the socket's appearance tells that clients can
    // connect.
    if (!waitFor([&] { return QFile::exists(runtime + "/" + socket); }, 10000))
        throw failure("weston did not start: " + compositor_.output());
    // Program takes the presence of this variable as the sign of a Wayland desktop.
    environment_.insert("WAYLAND_DISPLAY", socket);
    environment_.insert("QT_QPA_PLATFORM", "wayland");
}

WaylandDesktop::~WaylandDesktop() {
    compositor_.stop();
    bus_.reset();
}

// On X it returns once the window is framed and in the state asked for. On Wayland it returns as
// soon as the process has started, since the X tools cannot see the window: `window_` stays empty,
// and the methods that use it do not apply. There a test finds the window through Accessibility.
Program::Program(const QProcessEnvironment& desktop, const QString& configFolder,
                 const QStringList& extraEnvironment, Shown shown)
    : environment_(desktop) {
    environment_.insert("XDG_CONFIG_HOME", configFolder);
    environment_.insert("LC_ALL", "en_US.UTF-8");
    // Makes Qt offer its accessibility tree even when no screen reader has announced itself.
    environment_.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    if (!environment_.contains("WAYLAND_DISPLAY"))
        environment_.insert("QT_QPA_PLATFORM", "xcb");
    // Applied last, so these win over the values above. The split is at the first equals sign:
    // "QT_SCALE_FACTOR=1.5" sets QT_SCALE_FACTOR to "1.5", and a value may itself contain one.
    for (const QString& setting : extraEnvironment)
        environment_.insert(setting.section('=', 0, 0), setting.section('=', 1));
    process_.start(QStringLiteral(QUILLMARK_PROGRAM), {}, environment_);
    if (environment_.contains("WAYLAND_DISPLAY"))
        return;
    const bool minimised = shown == Shown::Minimised;
    const bool ready = waitFor(
        [&] {
            // Run without command(), because xdotool's search ends with a failure status while no
            // window matches, and that is expected here until the window comes.
            QProcess search;
            search.setProcessEnvironment(environment_);
            QStringList arguments{"search", "--name", WindowTitle};
            // A minimised window is not mapped, so a search for visible ones would not find it.
            if (!minimised)
                arguments.insert(1, "--onlyvisible");
            search.start("xdotool", arguments);
            search.waitForFinished(5000);
            // Several windows may match, one id to a line; the first is taken.
            window_ = QString::fromLocal8Bit(search.readAllStandardOutput())
                          .section('\n', 0, 0)
                          .trimmed();
            if (window_.isEmpty())
                return false;
            try {
                // Managed by the window manager once it states the window's state and frame.
                const QString state = command("xprop", {"-id", window_, "WM_STATE"}, environment_);
                // For a property that is not set xprop still succeeds but prints "not found", so
                // the equals sign tells that the frame extents are there.
                return command("xprop", {"-id", window_, "_NET_FRAME_EXTENTS"}, environment_)
                           .contains("=") &&
                       (!minimised || state.contains("Iconic"));
            } catch (const std::exception&) {
                return false; // not yet (or no longer) there
            }
        },
        15000);
    if (!ready)
        throw failure(QString(minimised ? "the window did not appear minimised: "
                                        : "the window did not appear: ") +
                      process_.output());
    // The window manager has framed and placed it once its frame extents stand; give the first
    // paint a moment.
    QThread::msleep(300);
}

// The rectangle with the window manager's frame, in screen pixels. A client of 507 x 456 at 102,71
// with extents 2, 2, 21, 2 gives 511 x 479 at 100,50. The margins are passed as left, top, right,
// bottom, hence captures 1, 3, 2, 4.
QRect Program::frame() const {
    const QString info = command("xwininfo", {"-id", window_}, environment_);
    auto number = [&](const char* label) {
        const QRegularExpressionMatch m =
            QRegularExpression(QString(label) + R"(:\s*(-?\d+))").match(info);
        if (!m.hasMatch())
            throw failure(QString("xwininfo gave no ") + label);
        return m.captured(1).toInt();
    };
    const QRect client(number("Absolute upper-left X"), number("Absolute upper-left Y"),
                       number("Width"), number("Height"));
    const QString extents = command("xprop", {"-id", window_, "_NET_FRAME_EXTENTS"}, environment_);
    const QRegularExpressionMatch m =
        QRegularExpression(R"(=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+))").match(extents);
    if (!m.hasMatch())
        throw failure("the window manager tells no frame: " + extents);
    // left, right, top, bottom
    return client.marginsAdded(QMargins(m.captured(1).toInt(), m.captured(3).toInt(),
                                        m.captured(2).toInt(), m.captured(4).toInt()));
}

// The key goes to the active window, so this one is activated first and waited for. That would
// restore a minimised window; closeByRequest needs no activation and leaves the state as it is.
void Program::closeByWindowManager() {
    command("xdotool", {"windowactivate", "--sync", window_, "key", "--clearmodifiers", "alt+F4"},
            environment_);
    waitForEnd();
}

void Program::closeByRequest() {
    command("icesh", {"-window", window_, "close"}, environment_);
    waitForEnd();
}

// The keys go to whichever field has the focus, so a caller gives it the focus first, for instance
// with Accessibility::focus.
void Program::type(const QString& text) {
    command("xdotool", {"windowactivate", "--sync", window_}, environment_);
    command("xdotool", {"type", "--delay", "20", text}, environment_);
}

// A clean end is part of closing: a non-zero status throws, with the program's output in the
// message.
void Program::waitForEnd() {
    if (!process_.waitForExit(15000))
        throw failure("the program did not end after its window was closed");
    if (process_.exitCode() != 0)
        throw failure("the program ended with " + QString::number(process_.exitCode()) + ": " +
                      process_.output());
}

void Program::signal(int number) const {
    if (::kill(static_cast<pid_t>(process_.processId()), number) != 0)
        throw failure("the program could not be sent signal " + QString::number(number));
}

// Returns whatever status the program ended with, for tests where a non-zero one is not a failure.
int Program::waitForExitCode() {
    if (!process_.waitForExit(15000))
        throw failure("the program did not end within 15 s");
    return process_.exitCode();
}

// A file that cannot be opened reads as empty. Without text mode the "\r\n" line ends are kept,
// and Latin-1 turns each byte into one character, so tests can compare the file exactly.
QString readSettings(const QString& configFolder) {
    QFile file(configFolder + "/quillmark.txt");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll());
}

// Replaces the whole file and makes the folder if needed. The text is written as given, so callers
// put in the "\r\n" themselves.
void writeSettings(const QString& configFolder, const QString& text) {
    QDir().mkpath(configFolder);
    QFile file(configFolder + "/quillmark.txt");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw failure("cannot write " + file.fileName());
    file.write(text.toLatin1());
}

// The first line with the key counts, whatever section it is in. The equals sign is part of the
// comparison, so "NormPos" does not match "NormPos(1280x1024)=". A key without a value gives an
// empty string, a missing key nothing.
std::optional<QString> settingsValue(const QString& configFolder, const QString& key) {
    for (const QString& line : readSettings(configFolder).split("\r\n"))
        if (line.startsWith(key + "="))
            return line.mid(key.size() + 1);
    return std::nullopt;
}

// Settings for a run with an SQL Server login. They hold no password, so a test that needs one
// types it into the window. The four values are filled in together, so a "%2" inside a server name
// stays as it is.
QString runSettings(const QString& server, const QString& login, const QString& database,
                    const QString& table) {
    return QString("[frmMain]\r\n"
                   "edtServer_Text=%1\r\n"
                   "rbAuthSQL_Checked=TRUE\r\n"
                   "rbAuthWin_Checked=FALSE\r\n"
                   "edtLogin_Text=%2\r\n"
                   "edtDB_Text=%3\r\n"
                   "edtTable_Text=%4\r\n"
                   "edtColKey_Text=id\r\n"
                   "edtColSource_Text=src\r\n"
                   "edtColTarget_Text=dst\r\n")
        .arg(server, login, database, table);
}

} // namespace quillmark::desktop
