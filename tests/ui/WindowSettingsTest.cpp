// The remembered settings of a real window: the file it writes, and what it restores from one.
#include "WindowTesting.h"
#include "ufrmMain.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <sstream>

using quillmark::ui::TfrmMain;

namespace {

namespace fs = std::filesystem;
using quillmark::testing::showAndActivate;

// Each test has a configuration folder of its own (see UiTestMain.cpp).
fs::path settingsFile() {
    // The variable is read on each call, so the path follows a change of it. A test that changes
    // it must take the old path first.
    return fs::path(qgetenv("XDG_CONFIG_HOME").toStdString()) / "quillmark.txt";
}

// Binary mode keeps the \r\n line ends, so comparisons are exact to the byte. A file that cannot
// be opened gives an empty string.
std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return std::move(out).str();
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before a window reads it.
    std::ofstream(file, std::ios::binary) << bytes;
}

// One start of the program: the window is built, shown, used, closed and destroyed.
void runProgram(const std::function<void(TfrmMain&)>& use = {}) {
    TfrmMain frm;
    // Showing comes first because it restores the stored values: `use` then sees them, and what it
    // types is there when the window closes.
    showAndActivate(frm);
    if (use)
        use(frm);
    frm.close();
}

// The centred place of a window that has nothing stored.
QPoint centredFramePosition() {
    TfrmMain frm;
    frm.show();
    return frm.frameGeometry().topLeft();
}

TEST(WindowSettings, FirstRunWritesTheGoldenFile) {
    runProgram();
    // The offscreen platform: one 800 x 800 screen at 96 pixels per inch, a frame of 2 pixels.
    EXPECT_EQ(readBytes(settingsFile()),
              readBytes(fs::path(__FILE__).parent_path() / "data" / "first-run.txt"));
}

struct Ending {
    const char* name;
    bool closed; // else only destroyed, as when the program ends without a close
    friend void PrintTo(const Ending& c, std::ostream* out) { *out << c.name; }
};

class Restart : public testing::TestWithParam<Ending> {};

TEST_P(Restart, RestoresEveryValueAndTheRectangleButNeverThePassword) {
    const QPoint place(40, 50);
    {
        // The block ends this window's life before the file is read. In the OnlyDestroyed case
        // nothing closes it, so its destruction has to do the saving.
        TfrmMain frm;
        showAndActivate(frm);
        frm.edtServer->setText("sql01\\prod");
        frm.edtDB->setText("Archiv");
        frm.edtTable->setText("Notizen");
        frm.edtColKey->setText("Id");
        frm.edtColSource->setText("Text");
        frm.edtColTarget->setText("TextAnsi");
        frm.edtLogin->setText(QString::fromUtf16(u"Jürgen"));
        frm.edtPW->setText("s3cret-pa55");
        frm.rbAuthSQL->setChecked(true);
        frm.move(place);
        if (GetParam().closed)
            frm.close();
    }
    const std::string file = readBytes(settingsFile());
    // Neither the password nor its key may be in the file, so not even an empty entry is allowed.
    EXPECT_EQ(file.find("s3cret-pa55"), std::string::npos);
    EXPECT_EQ(file.find("edtPW"), std::string::npos);

    TfrmMain frm;
    frm.show();
    EXPECT_EQ(frm.edtServer->text(), "sql01\\prod");
    EXPECT_EQ(frm.edtDB->text(), "Archiv");
    EXPECT_EQ(frm.edtTable->text(), "Notizen");
    EXPECT_EQ(frm.edtColKey->text(), "Id");
    EXPECT_EQ(frm.edtColSource->text(), "Text");
    EXPECT_EQ(frm.edtColTarget->text(), "TextAnsi");
    EXPECT_EQ(frm.edtLogin->text(), QString::fromUtf16(u"Jürgen"));
    EXPECT_EQ(frm.edtPW->text(), "");
    EXPECT_TRUE(frm.rbAuthSQL->isChecked());
    EXPECT_FALSE(frm.rbAuthWin->isChecked());
    // move() places the frame rather than the inner area, hence the comparison with the frame's
    // corner.
    EXPECT_EQ(frm.frameGeometry().topLeft(), place);
    EXPECT_EQ(frm.size(), QSize(507, 456));
}

INSTANTIATE_TEST_SUITE_P(WindowSettings, Restart,
                         testing::Values(Ending{"Closed", true}, Ending{"OnlyDestroyed", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// One stored file and what it leads to. `keys` is added after the lines all cases share, and
// `centred` tells whether the window ends up where it would without a stored place.
struct StoredFile {
    const char* name;
    std::string keys;
    bool authSql, authWin;
    bool centred;
    friend void PrintTo(const StoredFile& c, std::ostream* out) { *out << c.name; }
};

class HandEdited : public testing::TestWithParam<StoredFile> {};

TEST_P(HandEdited, IsAppliedToTheWindow) {
    // This must come before the file is written, because the window it builds saves its own
    // settings when it is destroyed.
    const QPoint centred = centredFramePosition();
    // The shared lines hold a comment, a section and a key in unusual case, and spaces around the
    // value. "Lager" must still arrive without its spaces, and the password key must be ignored.
    writeBytes(settingsFile(),
               "; edited by hand\r\n[FRMMAIN]\r\n  EdtDB_Text =  Lager  \r\nedtPW_Text=never\r\n" +
                   GetParam().keys);
    TfrmMain frm;
    frm.show();
    EXPECT_EQ(frm.edtDB->text(), "Lager");
    EXPECT_EQ(frm.edtPW->text(), "");
    EXPECT_EQ(frm.rbAuthSQL->isChecked(), GetParam().authSql);
    EXPECT_EQ(frm.rbAuthWin->isChecked(), GetParam().authWin);
    EXPECT_EQ(frm.frameGeometry().topLeft() == centred, GetParam().centred)
        << frm.frameGeometry().x();
}

// With both buttons stored as true, Windows authentication wins; with both false, neither is
// checked. NormPos holds left, top, right and bottom of the frame: 521 - 10 = 511 is the width of
// 507 plus a border of 2 on each side, and 480 - 20 = 460 is 456 plus 4. A place off the screen,
// or one stored at 120 pixels per inch, is dropped for the centred one.
const StoredFile storedFiles[] = {
    {"BothRadioButtonsTrue", "rbAuthSQL_Checked=yes\r\nrbAuthWin_Checked=Y\r\n", false, true, true},
    {"BothRadioButtonsFalse", "rbAuthSQL_Checked=no\r\nrbAuthWin_Checked=0\r\n", false, false,
     true},
    {"SqlChosen", "rbAuthSQL_Checked=1\r\nrbAuthWin_Checked=n\r\n", true, false, true},
    {"OnTheScreen", "NormPos=10,20,521,480\r\n", false, true, false},
    {"OffEveryMonitor", "NormPos=-3000,20,-2489,480\r\n", false, true, true},
    {"OtherPixelsPerInch", "PixelsPerInch=120\r\nNormPos=10,20,521,480\r\n", false, true, true},
};

INSTANTIATE_TEST_SUITE_P(WindowSettings, HandEdited, testing::ValuesIn(storedFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowSettings, ValueLongerThanAQtBoxHoldsComesBackWhole) {
    // A QLineEdit takes 32767 characters unless its limit is raised, so 40,000 would be cut on
    // restoring and then saved short.
    const std::string table(40'000, 't');
    writeBytes(settingsFile(), "[frmMain]\r\nedtTable_Text=" + table + "\r\n\r\n");
    runProgram([&](TfrmMain& frm) { EXPECT_EQ(frm.edtTable->text().size(), 40'000); });
    EXPECT_NE(readBytes(settingsFile()).find("edtTable_Text=" + table + "\r\n"), std::string::npos);
}

TEST(WindowSettings, BadNumberIsReportedAndTheWindowStillShows) {
    const std::string stored = "[frmMain]\r\nFormVersion=1.0\r\nedtDB_Text=Lager\r\n";
    writeBytes(settingsFile(), stored);
    // Capturing spans the whole run, closing included, and ends when the text is fetched below.
    testing::internal::CaptureStderr();
    runProgram([](TfrmMain& frm) {
        EXPECT_TRUE(frm.isVisible());
        // The bad number keeps the later value from being restored. The saved file then has
        // FormVersion 0 and still "Lager", not what was typed.
        EXPECT_EQ(frm.edtDB->text(), "");
        frm.edtDB->setText("typed");
    });
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "\"1.0\" is not a valid integer value for \"FormVersion\""),
              std::string::npos);
    EXPECT_EQ(readBytes(settingsFile()), "[frmMain]\r\nFormVersion=0\r\nedtDB_Text=Lager\r\n\r\n");
}

// The storage's own rule is in tests/settings; here the window restores from a read-only file and
// its save on closing goes through that rule rather than around it.
TEST(WindowSettings, ReadOnlyFileIsRestoredAndNeverWritten) {
    const std::string stored = "[frmMain]\r\nedtDB_Text=Lager\r\n";
    writeBytes(settingsFile(), stored);
    // This replaces all permission bits, leaving nothing but reading for the owner.
    fs::permissions(settingsFile(), fs::perms::owner_read);
    runProgram([](TfrmMain& frm) {
        EXPECT_EQ(frm.edtDB->text(), "Lager");
        frm.edtDB->setText("typed");
    });
    EXPECT_EQ(readBytes(settingsFile()), stored);
}

TEST(WindowSettings, FolderThatCannotBeMadeLosesTheValuesSilently) {
    // Taken before the variable changes, since settingsFile() would then point below the blocker.
    // The next test gets a new folder from the listener in UiTestMain.cpp.
    const fs::path config = settingsFile().parent_path();
    writeBytes(config / "blocker", "a file where the folder should be");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((config / "blocker" / "config").string()));
    testing::internal::CaptureStderr();
    runProgram([](TfrmMain& frm) { frm.edtDB->setText("typed"); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(readBytes(config / "blocker"), "a file where the folder should be");
}

TEST(WindowSettings, ShowStateComesBack) {
    writeBytes(settingsFile(), "[frmMain]\r\nShowCmd=3\r\n");
    {
        TfrmMain frm;
        frm.show();
        EXPECT_TRUE(frm.isMaximized());
    }
    // The maximized state must also be written back when the window is destroyed, not just read.
    EXPECT_NE(readBytes(settingsFile()).find("ShowCmd=3\r\n"), std::string::npos);
    writeBytes(settingsFile(), "[frmMain]\r\nShowCmd=7\r\n");
    TfrmMain frm;
    frm.show();
    EXPECT_TRUE(frm.isMinimized());
}

TEST(WindowSettings, RestoresOnlyOnTheFirstShow) {
    writeBytes(settingsFile(), "[frmMain]\r\nedtDB_Text=Lager\r\n");
    TfrmMain frm;
    frm.show();
    frm.edtDB->setText("typed");
    frm.hide();
    // If the file were applied again here, "Lager" would replace the typed text.
    frm.show();
    EXPECT_EQ(frm.edtDB->text(), "typed");
}

} // namespace
