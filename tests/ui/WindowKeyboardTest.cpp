// The keyboard on the window: accelerators, Tab order, arrow keys between the radio buttons, Esc
// and Enter.
#include "WindowTesting.h"
#include "ufrmMain.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using quillmark::ui::TfrmMain;

namespace {

using quillmark::testing::MessageBoxWatcher;
using quillmark::testing::press;
using quillmark::testing::showAndActivate;

QString focusName() {
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr ? focus->objectName() : QStringLiteral("(none)");
}

// Nothing listens on port 1 of the loopback: the connection is refused at once.
constexpr const char* unreachableServer = "127.0.0.1,1";

class WindowKeyboard : public ::testing::Test {
  protected:
    void SetUp() override { showAndActivate(frm); }

    std::vector<QString> tabWalk(int presses, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        std::vector<QString> visited;
        for (int i = 0; i < presses; ++i) {
            press(frm, Qt::Key_Tab, modifiers);
            visited.push_back(focusName());
        }
        return visited;
    }

    TfrmMain frm;
};

struct FocusLink {
    Qt::Key key;
    const char* focused;
};

TEST_F(WindowKeyboard, AltLetterMovesTheFocusToTheLinkedControl) {
    const FocusLink links[] = {
        {Qt::Key_Q, "edtServer"}, {Qt::Key_W, "rbAuthWin"},    {Qt::Key_L, "edtLogin"},
        {Qt::Key_P, "edtPW"},     {Qt::Key_D, "edtDB"},        {Qt::Key_T, "edtTable"},
        {Qt::Key_K, "edtColKey"}, {Qt::Key_C, "edtColSource"}, {Qt::Key_M, "edtColTarget"},
    };
    for (const FocusLink& link : links) {
        SCOPED_TRACE(link.focused);
        frm.btnClose->setFocus();
        press(frm, link.key, Qt::AltModifier);
        EXPECT_EQ(focusName(), link.focused);
        frm.edtDB->setFocus();
        press(frm, link.key, Qt::AltModifier | Qt::ShiftModifier);
        EXPECT_EQ(focusName(), link.focused) << "with Shift held as well";
    }
    for (const QLineEdit* edit : frm.findChildren<QLineEdit*>())
        EXPECT_TRUE(edit->text().isEmpty())
            << "an accelerator typed into " << edit->objectName().toStdString();
    EXPECT_TRUE(frm.rbAuthWin->isChecked());
}

TEST_F(WindowKeyboard, AltWChoosesWindowsAuthentication) {
    frm.rbAuthSQL->setChecked(true);
    frm.edtServer->setFocus();
    press(frm, Qt::Key_W, Qt::AltModifier);
    EXPECT_EQ(focusName(), "rbAuthWin");
    EXPECT_TRUE(frm.rbAuthWin->isChecked());
    EXPECT_FALSE(frm.rbAuthSQL->isChecked());
}

TEST_F(WindowKeyboard, AnAltLetterNoControlTakesChangesNothing) {
    frm.edtServer->setFocus();
    frm.edtServer->setText("srv");
    for (Qt::Key key : {Qt::Key_X, Qt::Key_A, Qt::Key_1})
        press(frm, key, Qt::AltModifier);
    EXPECT_EQ(frm.edtServer->text(), "srv");
    EXPECT_EQ(focusName(), "edtServer");
}

TEST_F(WindowKeyboard, AltSStartsARunFromTheWindowsRadioButtonAndNeverReachesSqlAuthentication) {
    frm.edtServer->setText(unreachableServer);
    frm.rbAuthWin->setFocus();
    ASSERT_EQ(focusName(), "rbAuthWin");

    bool runningWhileBoxShown = false;
    MessageBoxWatcher answer([&] {
        // The error box is up while the window still reads "&Stop" and the hourglass is set.
        const QCursor* cursor = QApplication::overrideCursor();
        runningWhileBoxShown = frm.btnStart->text() == "&Stop" && frm.btnStart->Tag == 1 &&
                               !frm.btnClose->isEnabled() && cursor != nullptr &&
                               cursor->shape() == Qt::WaitCursor;
    });
    press(frm, Qt::Key_S, Qt::AltModifier);

    ASSERT_TRUE(answer.box().shown) << "Alt+S started no run";
    EXPECT_TRUE(answer.box().text.startsWith("Error connecting to server: "))
        << answer.box().text.toStdString();
    EXPECT_TRUE(runningWhileBoxShown);
    EXPECT_TRUE(frm.rbAuthWin->isChecked());
    EXPECT_FALSE(frm.rbAuthSQL->isChecked());
    EXPECT_FALSE(frm.rbAuthSQL->hasFocus());
    EXPECT_EQ(frm.btnStart->text(), "&Start");
    EXPECT_EQ(frm.btnStart->Tag, 0);
    EXPECT_TRUE(frm.btnClose->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(frm.lblStatus->text(), "") << "a failed connection leaves the status empty";
}

TEST_F(WindowKeyboard, TheFirstBoxHasTheFocusWhenTheWindowOpens) {
    EXPECT_EQ(focusName(), "edtServer");
}

TEST_F(WindowKeyboard, TabVisitsOnlyTheCheckedRadioButton) {
    const std::vector<QString> windows = {"rbAuthWin", "edtLogin",  "edtPW",        "edtDB",
                                          "edtTable",  "edtColKey", "edtColSource", "edtColTarget",
                                          "btnStart",  "btnClose",  "edtServer"};
    frm.edtServer->setFocus();
    EXPECT_EQ(tabWalk(11), windows);

    frm.rbAuthSQL->setChecked(true);
    std::vector<QString> sql = windows;
    sql[0] = "rbAuthSQL";
    frm.edtServer->setFocus();
    EXPECT_EQ(tabWalk(11), sql);

    std::vector<QString> backwards(sql.rbegin() + 1, sql.rend());
    backwards.push_back("edtServer");
    frm.edtServer->setFocus();
    EXPECT_EQ(tabWalk(11, Qt::ShiftModifier), backwards);
}

TEST_F(WindowKeyboard, TabSkipsCloseWhileItIsDisabled) {
    frm.btnClose->setEnabled(false); // as while a run is in progress
    frm.edtColTarget->setFocus();
    EXPECT_EQ(tabWalk(2), (std::vector<QString>{"btnStart", "edtServer"}));
}

TEST_F(WindowKeyboard, ArrowKeysMoveBetweenTheRadioButtons) {
    frm.rbAuthWin->setFocus();
    press(frm, Qt::Key_Down);
    EXPECT_EQ(focusName(), "rbAuthSQL");
    EXPECT_TRUE(frm.rbAuthSQL->isChecked());
    press(frm, Qt::Key_Up);
    EXPECT_EQ(focusName(), "rbAuthWin");
    EXPECT_TRUE(frm.rbAuthWin->isChecked());
}

TEST_F(WindowKeyboard, LoginAndPasswordStayUsableUnderWindowsAuthentication) {
    QTest::mouseClick(frm.rbAuthSQL, Qt::LeftButton);
    ASSERT_TRUE(frm.rbAuthSQL->isChecked());
    frm.edtLogin->setText("alice");
    frm.edtPW->setText("s3cret");
    QTest::mouseClick(frm.rbAuthWin, Qt::LeftButton);
    ASSERT_TRUE(frm.rbAuthWin->isChecked());
    for (const QLineEdit* edit : {frm.edtLogin, frm.edtPW}) {
        EXPECT_TRUE(edit->isEnabled());
        EXPECT_TRUE(edit->isVisible());
        EXPECT_FALSE(edit->isReadOnly());
    }
    EXPECT_EQ(frm.edtLogin->text(), "alice");
    EXPECT_EQ(frm.edtPW->text(), "s3cret");
}

TEST_F(WindowKeyboard, EscDoesNothingAndEnterDoesNothingInABox) {
    frm.edtServer->setText(unreachableServer);
    MessageBoxWatcher answer;
    for (QWidget* focus :
         {static_cast<QWidget*>(frm.edtServer), static_cast<QWidget*>(frm.edtColTarget),
          static_cast<QWidget*>(frm.btnStart), static_cast<QWidget*>(frm.btnClose)}) {
        SCOPED_TRACE(focus->objectName().toStdString());
        focus->setFocus();
        press(frm, Qt::Key_Escape);
        if (qobject_cast<QLineEdit*>(focus) != nullptr) {
            press(frm, Qt::Key_Return);
            press(frm, Qt::Key_Enter, Qt::KeypadModifier);
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(frm.isVisible());
        EXPECT_EQ(focusName(), focus->objectName());
    }
    EXPECT_FALSE(answer.box().shown) << "a key started a run: a default or cancel button";
    EXPECT_EQ(frm.edtServer->text(), unreachableServer);
    EXPECT_EQ(frm.lblStatus->text(), "...");
}

// Return and the keypad's Enter alike click the focused button, which never becomes a default
// button.
TEST_F(WindowKeyboard, EnterClicksTheFocusedButton) {
    for (const std::pair<Qt::Key, Qt::KeyboardModifiers>& enter :
         {std::pair{Qt::Key_Return, Qt::KeyboardModifiers(Qt::NoModifier)},
          std::pair{Qt::Key_Enter, Qt::KeyboardModifiers(Qt::KeypadModifier)}}) {
        showAndActivate(frm); // again, after the last run's error box
        frm.edtServer->setText(unreachableServer);
        frm.btnStart->setFocus();
        EXPECT_FALSE(frm.btnStart->isDefault());
        bool running = false;
        MessageBoxWatcher answer([&] { running = frm.btnStart->Tag == 1; });
        press(frm, enter.first, enter.second);
        ASSERT_TRUE(answer.box().shown) << "Enter on btnStart started no run";
        EXPECT_TRUE(running);
        EXPECT_EQ(frm.btnStart->Tag, 0);
    }

    showAndActivate(frm);
    frm.btnClose->setFocus();
    EXPECT_FALSE(frm.btnClose->isDefault());
    QTimer::singleShot(0, &frm, [&] { press(frm, Qt::Key_Return); });
    QTimer::singleShot(10000, &frm, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0) << "Enter on btnClose did not end the program";
    EXPECT_FALSE(frm.isVisible());
}

TEST_F(WindowKeyboard, EnterWithCtrlOrAltClicksNothing) {
    frm.edtServer->setText(unreachableServer);
    MessageBoxWatcher answer;
    frm.btnStart->setFocus();
    for (Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::AltModifier)})
        press(frm, Qt::Key_Return, modifiers);
    QCoreApplication::processEvents();
    EXPECT_FALSE(answer.box().shown);
    EXPECT_EQ(frm.lblStatus->text(), "...");
}

} // namespace
