// The end of a session on a real desktop: SIGTERM, SIGHUP and SIGINT close the real program as its
// close box does, a run stops after its row, and a settings file that cannot be written at the end
// is told.
#include "Accessibility.h"
#include "Desktop.h"
#include "FullFolder.h"
#include "StandInSql.h"

#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using namespace quillmark::desktop;

// The whole file, or nothing if it cannot be opened; an empty file gives the same result.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Types into the server name box as a user does and waits until the window holds the text.
void typeServerName(Program& program, Accessibility& reader, const std::string& text) {
    // The assertions here leave only this function: after a failure the caller goes on with its
    // next line.
    const AccessibleNode window = reader.window(WindowTitle);
    const AccessibleNode* server = Find(window, "text", "SQL Server name");
    ASSERT_NE(server, nullptr);
    Accessibility::focus(*server);
    // Ctrl+A selects the text loaded from the settings, so that typing replaces it instead of
    // adding to it. With --sync the keys are sent only once the window is active.
    command("xdotool", {"windowactivate", "--sync", program.windowId(), "key", "ctrl+a"},
            program.environment());
    program.type(QString::fromStdString(text));
    // Keys may land after the typing command has returned. A signal sent before the last one would
    // make the program save a name cut short.
    ASSERT_TRUE(waitFor([&] { return Accessibility::textOf(*server) == text; }, 10000))
        << "the box never held what was typed: " << Accessibility::textOf(*server);
}

// One signal and the name it has in the test's own name. GoogleTest finds PrintTo by the
// argument's type and prints that name rather than the bytes of the struct.
struct EndingSignal {
    const char* name;
    int number;
    friend void PrintTo(const EndingSignal& c, std::ostream* out) { *out << c.name; }
};

class EndedBySignal : public testing::TestWithParam<EndingSignal> {};

// The file starts with one value that is typed over and one that is left alone. After the signal
// the first must hold the new text and the second must have survived the rewrite.
TEST_P(EndedBySignal, WritesWhatWasTypedAndEndsWithZero) {
    if (const auto tools = missingForScreenReader())
        GTEST_SKIP() << *tools;
    // Declared before the program, so the folder is removed only after the program object is gone.
    QTemporaryDir config;
    writeSettings(config.path(), "[frmMain]\r\nedtServer_Text=old\r\nedtDB_Text=kept\r\n");
    VirtualDesktop desktop;
    Program program(desktop.environment(), config.path());
    Accessibility reader(desktop.environment());
    typeServerName(program, reader, "typed\\Inst");

    program.signal(GetParam().number);
    // The exit is waited for before the file is read: until then the save may not have happened
    // yet.
    EXPECT_EQ(program.waitForExitCode(), 0) << program.output().toStdString();
    EXPECT_EQ(settingsValue(config.path(), "edtServer_Text"), QString("typed\\Inst"));
    EXPECT_EQ(settingsValue(config.path(), "edtDB_Text"), QString("kept"));
}

INSTANTIATE_TEST_SUITE_P(EndOfSession, EndedBySignal,
                         testing::Values(EndingSignal{"SIGTERM", SIGTERM},
                                         EndingSignal{"SIGHUP", SIGHUP},
                                         EndingSignal{"SIGINT", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// A run against the stand-in, a response a few milliseconds late so that it is still going when
// the signal comes.
TEST(EndOfSession, SigtermDuringARunEndsItAfterItsRowAndWritesTheSettings) {
    if (const auto tools = missingForScreenReader())
        GTEST_SKIP() << *tools;
    // At 3 ms a response, 2000 updates take at least 6 s, far longer than the signal needs to
    // arrive after the 50th.
    constexpr int rows = 2000;
    testsupport::StandIn server;
    testsupport::Sql sql(server.port());
    sql.exec(
        "CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    // Twenty statements of 100 rows, ids 1 to 100 up to 1901 to 2000. The row count must stay a
    // multiple of 100, or the last statement would insert rows beyond it.
    for (int first = 1; first <= rows; first += 100) {
        std::string insert = "INSERT INTO t (id, src) VALUES ";
        for (int id = first; id < first + 100; ++id)
            insert += (id > first ? ", (" : "(") + std::to_string(id) + ", N'ab')";
        sql.exec(insert);
    }
    QTemporaryDir config;
    // No placement yet: the keys of a save show that the file was written.
    writeSettings(config.path(), runSettings(QString::fromStdString(server.serverName()),
                                             QString::fromStdString(testsupport::kLogin),
                                             QString::fromStdString(testsupport::kDatabase), "t"));

    VirtualDesktop desktop;
    Program program(desktop.environment(), config.path());
    Accessibility reader(desktop.environment());
    const AccessibleNode window = reader.window(WindowTitle);
    const AccessibleNode* password = Find(window, "password text");
    const AccessibleNode* start = Find(window, "push button", "Start");
    ASSERT_NE(password, nullptr);
    ASSERT_NE(start, nullptr);
    Accessibility::focus(*password);
    program.type(QString::fromStdString(testsupport::kPassword));

    // Counts the requests that run the prepared UPDATE: sp_prepexec prepares and runs it in one
    // call, sp_execute runs it again. The server's record is read anew at each call, so the same
    // count serves to wait for progress and, after the exit, as the final total.
    const auto updates = [&] {
        int count = 0;
        for (const standin::RequestRecord& request : server.server().requests())
            count += request.procedure == "sp_execute" || request.procedure == "sp_prepexec";
        return count;
    };
    // Set only after the table is filled and the window is up, so that the delay slows the run and
    // not the preparation. It is taken back before the results are read.
    server.server().setResponseDelay(std::chrono::milliseconds(3));
    Accessibility::act(*start);
    // Fifty rows prove that the run is under way, and leave most of the 2000 for it to stop
    // before.
    ASSERT_TRUE(waitFor([&] { return updates() >= 50; }, 20000))
        << "the run did not get to its 50th row";
    program.signal(SIGTERM);
    EXPECT_EQ(program.waitForExitCode(), 0) << program.output().toStdString();
    server.server().setResponseDelay(std::chrono::milliseconds(0));

    // Each target must be either the two bytes of "ab" or still NULL; anything else is a row
    // broken off midway.
    int written = 0;
    for (const auto& value : sql.column("SELECT dst FROM t")) {
        if (value == std::optional<testsupport::Bytes>(testsupport::Bytes{'a', 'b'}))
            ++written;
        else
            EXPECT_FALSE(value.has_value()) << "a target written in part";
    }
    EXPECT_LT(written, rows) << "the run went on to its end";
    // The program has ended, so neither number can still change. Fewer rows than requests would
    // mean that an UPDATE was sent and its row lost.
    EXPECT_EQ(written, updates()) << "every UPDATE sent was a whole row";
    EXPECT_TRUE(settingsValue(config.path(), "NormPos").has_value())
        << readSettings(config.path()).toStdString();
    EXPECT_EQ(settingsValue(config.path(), "edtTable_Text"), QString("t"));
}

// The settings folder full (or read-only) by the time the program ends.
class FullAtTheEnd : public testing::Test {
  protected:
    // The order matters: the old file is written and its bytes kept, the program starts and reads
    // it, a new name is typed, and only then is the folder filled. Filled earlier, it would
    // already stop the settings from being written here.
    void SetUp() override {
        if (const auto tools = missingForScreenReader())
            GTEST_SKIP() << *tools;
        if (folder.unavailable())
            GTEST_SKIP() << *folder.unavailable();
        config = QString::fromStdString(folder.path());
        writeSettings(config, "[frmMain]\r\nedtServer_Text=old\r\n");
        before = bytesOf(config + "/quillmark.txt");
        desktop = std::make_unique<VirtualDesktop>();
        program = std::make_unique<Program>(desktop->environment(), config);
        reader = std::make_unique<Accessibility>(desktop->environment());
        typeServerName(*program, *reader, "new");
        folder.fill();
    }

    // The same words are expected in the box and on standard error; the reason depends on how the
    // folder was made unwritable.
    std::string expectedText() const {
        return "Cannot write the settings file \"" + folder.path() +
               "/quillmark.txt\": " + folder.reason() +
               ". This run's values are not kept; the file holds what it held before.";
    }

    // Members are destroyed from the last to the first: the reader and the program go before the
    // desktop they use, and the folder goes after them all.
    testsupport::FullFolder folder;
    QString config;
    QByteArray before;
    std::unique_ptr<VirtualDesktop> desktop;
    std::unique_ptr<Program> program;
    std::unique_ptr<Accessibility> reader;
};

// Closed by key, the program has a user to tell: the message comes in a box, and the program ends
// once that is answered.
TEST_F(FullAtTheEnd, ClosingShowsABoxAndTheProgramEndsWithOne) {
    SCOPED_TRACE(folder.way());
    // Any modifier still held is released first, so that the window gets plain Alt+F4.
    command("xdotool",
            {"windowactivate", "--sync", program->windowId(), "key", "--clearmodifiers", "alt+F4"},
            program->environment());
    // Titled with the program's file name, as the box of a file that cannot be read.
    const AccessibleNode box = reader->window("quillmark");
    const AccessibleNode* label = Find(box, "label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->name, expectedText());
    const AccessibleNode* ok = Find(box, "push button", "OK");
    ASSERT_NE(ok, nullptr);
    // OK is pressed before the exit is waited for, since the open box would hold the program up.
    Accessibility::act(*ok);

    EXPECT_EQ(program->waitForExitCode(), 1) << program->output().toStdString();
    EXPECT_EQ(bytesOf(config + "/quillmark.txt"), before) << "the old file stays whole";
}

// Nobody answers a box here: the program has to end by itself, with the message in its output.
TEST_F(FullAtTheEnd, SigtermTellsStandardErrorAndTheProgramEndsWithOne) {
    SCOPED_TRACE(folder.way());
    program->signal(SIGTERM);
    EXPECT_EQ(program->waitForExitCode(), 1);
    EXPECT_TRUE(program->output().contains(QString::fromStdString("Quillmark: " + expectedText())))
        << program->output().toStdString();
    // The file must still say "old" although the window held "new": a failed save may not leave it
    // empty or half written.
    EXPECT_EQ(bytesOf(config + "/quillmark.txt"), before) << "the old file stays whole";
}

} // namespace
