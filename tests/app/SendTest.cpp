// "send bug report": the Send Assistant, the hand-off to the mail program (a script first on PATH
// that records its arguments), and the report file deleted once sent.
#include "DialogScript.h"
#include "crashreport/CrashReporter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace quillmark::testing;

namespace {

// The crash box is recognised by this window title.
const QString title = QStringLiteral("crashreport_tests");

// Pairs the exit code of the mail script with whether the program must then take the report as
// sent.
struct Case {
    const char* name;
    int mailProgramExit;
    bool sent;
};

class SendTest : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        QFile::remove(quillmark::crashreport::reportFilePath());
        // The script bears the name of the command that the hand-off runs, and its folder goes
        // first on PATH, so it is found before a real one.
        const QString script = bin.filePath(QStringLiteral("xdg-email"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Records its arguments and keeps a copy of what it is given to attach.
        file.write(
            QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n"
                           "while [ $# -gt 0 ]; do [ \"$1\" = --attach ] && cp \"$2\" '%2'; shift; "
                           "done\nexit %3\n")
                .arg(bin.filePath(QStringLiteral("arguments")), copies.path())
                .arg(GetParam().mailProgramExit)
                .toUtf8());
        // Closed before use: Linux refuses to execute a file that is still open for writing, and
        // buffered text would be missing from it.
        file.close();
        // A newly written file has no execute permission.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldPath = qgetenv("PATH");
        // The old PATH stays behind the script's folder because the script itself needs cp.
        qputenv("PATH", bin.path().toLocal8Bit() + ':' + oldPath);
        // A temporary directory of the test's own, to see what the hand-off leaves there.
        oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toLocal8Bit());
    }
    // The environment outlives the fixture while the folders are deleted with it, so both
    // variables go back to their old values for the next case.
    void TearDown() override {
        qputenv("PATH", oldPath);
        qputenv("TMPDIR", oldTemp);
    }

    // `bin` holds the script and its list of arguments, `copies` what it was given to attach, and
    // `temp` serves as TMPDIR. They stay until the fixture is destroyed, so the test can read them
    // after the hand-off.
    QTemporaryDir bin, copies, temp;
    QByteArray oldPath, oldTemp;
};

TEST_P(SendTest, SendHandsTheReportToTheMailProgram) {
    QPushButton button(QStringLiteral("fails"));
    // Each case fails at a throw of its own, or the second would be a duplicate of the first.
    QObject::connect(&button, &QPushButton::clicked, [sent = GetParam().sent] {
        if (sent)
            throw std::runtime_error("failure to send");
        throw std::runtime_error("failure to send again");
    });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));

    QStringList pages;
    // The bold label is the heading of a page. Called once for each page, this collects the
    // headings in the order in which the pages came up.
    auto page = [&](QWidget* assistant) {
        for (QLabel* label : assistant->findChildren<QLabel*>())
            if (label->font().bold())
                pages << label->text();
    };
    DialogScript script;
    // The crash box is answered twice: here to send, and in the last step to continue the
    // application.
    script.when(title, [](QWidget* box) { clickButton(box, QStringLiteral("send bug report")); })
        .when(QStringLiteral("Send Assistant"), [&](QWidget* assistant) {
            page(assistant);
            EXPECT_FALSE(buttonWithText(assistant, QStringLiteral("Skip"))->isEnabled());
            EXPECT_FALSE(buttonWithText(assistant, QStringLiteral("Continue"))->isEnabled())
                << "email is required";
            auto edits = assistant->findChildren<QLineEdit*>();
            // The fields are taken by position, name first and email second; the contact lines of
            // the attached report confirm that order.
            ASSERT_EQ(edits.size(), 2);
            edits[0]->setText(QStringLiteral("Ada"));
            edits[1]->setText(QStringLiteral("ada@example.org"));
            clickButton(assistant, QStringLiteral("Continue"));
            // The next page is examined from the event loop, after the click has been handled.
            // `assistant` is captured by value because this handler has returned by then; as the
            // timer's context it also cancels the call if the dialog is gone.
            QTimer::singleShot(50, assistant, [&, assistant] {
                page(assistant);
                EXPECT_TRUE(buttonWithText(assistant, QStringLiteral("Skip"))->isEnabled());
                auto* details = assistant->findChild<QPlainTextEdit*>();
                EXPECT_EQ(assistant->focusWidget(), details);
                // A plain text edit takes Tab as a character unless told otherwise, so both the
                // focus and the text are checked.
                QTest::keyClick(details, Qt::Key_Tab);
                EXPECT_NE(assistant->focusWidget(), details) << "Tab moves on";
                EXPECT_EQ(details->toPlainText(), QString()) << "and types nothing";
                // The question sits right above its box, at the top of the page.
                for (QLabel* label : assistant->findChildren<QLabel*>())
                    if (label->text() ==
                        QStringLiteral("what were you doing when the error occurred?")) {
                        const int margin = label->parentWidget()->layout()->contentsMargins().top();
                        EXPECT_EQ(label->y(), margin);
                        EXPECT_EQ(label->height(), label->sizeHint().height())
                            << "not stretched, its text centred";
                        // With a top margin of 9 and a label 16 high, the label's bottom is 24, as
                        // Qt counts the last row inside it, and the box may start at 42 at most.
                        EXPECT_LE(details->y() - label->geometry().bottom(), 2 * margin);
                    }
                details->setPlainText(QStringLiteral("pressed Start"));
                clickButton(assistant, QStringLiteral("Continue"));
                QTimer::singleShot(50, assistant, [&, assistant] {
                    page(assistant);
                    EXPECT_FALSE(buttonWithText(assistant, QStringLiteral("Skip"))->isEnabled());
                    EXPECT_EQ(assistant->focusWidget(),
                              buttonWithText(assistant, QStringLiteral("Continue")));
                    clickButton(assistant, QStringLiteral("Continue"));
                });
            });
        });
    // The progress box is modal from its start; once sending has failed it says so and waits.
    std::function<void(QWidget*)> answerSorry = [&](QWidget* progress) {
        bool sorry = false;
        // Visibility counts as well as the text, since a label may exist before it is shown.
        for (QLabel* label : progress->findChildren<QLabel*>())
            sorry |= label->isVisible() &&
                     label->text() == QStringLiteral("Sorry, sending the bug report didn't work.");
        if (!sorry) {
            // Looks again in 20 ms from the event loop, so the progress box keeps working
            // meanwhile. A loop here would block the very sending it waits for. The function
            // refers to itself, which is why it is a named std::function that lives until the test
            // ends.
            QTimer::singleShot(20, progress, [&, progress] { answerSorry(progress); });
            return;
        }
        bool toldWhere = false;
        for (QLabel* label : progress->findChildren<QLabel*>())
            toldWhere |= label->isVisible() &&
                         label->text().contains(quillmark::crashreport::reportFilePath());
        EXPECT_TRUE(toldWhere) << "the box says where the report stays";
        clickButton(progress, QStringLiteral("OK"));
    };
    // A successful send has no apology to answer, so the step is added for the failing case alone.
    // It must come before the last step, as the crash box is answered again after the progress
    // box.
    if (!GetParam().sent)
        script.when(QStringLiteral("Sending bug report..."), answerSorry);
    script.when(title,
                [](QWidget* box) { clickButton(box, QStringLiteral("continue application")); });

    // The whole conversation runs inside this click, in the event loops of the dialogs. The locals
    // that the handlers refer to are therefore still alive.
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(script.finished()) << script.seen().join(", ").toStdString();
    EXPECT_EQ(pages,
              QStringList({"Contact Information", "Error Details", "Screenshot Configuration"}));

    // The script writes one argument to a line; skipping empty parts drops the piece after the
    // last line break.
    const QStringList arguments =
        QString::fromUtf8(readAll(bin.filePath(QStringLiteral("arguments"))))
            .split('\n', Qt::SkipEmptyParts);
    // Five fixed arguments and two pairs of --attach with a path. The checks below index into the
    // list, so a wrong count must stop the test.
    ASSERT_EQ(arguments.size(), 9) << arguments.join(' ').toStdString();
    EXPECT_EQ(arguments.mid(0, 5), QStringList({"--utf8", "--subject", "bug report", "--body",
                                                "please find the bug report attached"}));
    EXPECT_EQ(arguments[5], "--attach");
    EXPECT_TRUE(arguments[6].endsWith("/bugreport.txt"));
    EXPECT_EQ(arguments[7], "--attach");
    EXPECT_TRUE(arguments[8].endsWith("/screenshot.png"));

    // The script's own copy is read because the original attachment is deleted after a failed
    // send.
    const QByteArray attached = readAll(copies.filePath(QStringLiteral("bugreport.txt")));
    // This is also the beginning of "failure to send again", so it fits both cases.
    EXPECT_TRUE(attached.contains("failure to send"));
    EXPECT_TRUE(attached.contains("contact name      : Ada"));
    EXPECT_TRUE(attached.contains("contact email     : ada@example.org"));
    EXPECT_TRUE(attached.contains("error details:\npressed Start"));
    // A picture of 8 bits per pixel is expected; a missing or unreadable file would give a null
    // image of depth 0.
    EXPECT_EQ(QImage(copies.filePath(QStringLiteral("screenshot.png"))).depth(), 8);
    // The report file goes once the mail program has taken the mail and stays for another try if
    // it has failed.
    EXPECT_EQ(QFile::exists(quillmark::crashreport::reportFilePath()), !GetParam().sent);

    // The attachments' folder stays for the mail program that took them; a failed send leaves
    // nothing behind, above all no picture of the screen.
    const QString folder = QFileInfo(arguments[6]).absolutePath();
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QDir(temp.path()).absolutePath());
    // Hidden entries are listed too, so that a leftover with a leading dot is noticed.
    const QStringList left =
        QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (GetParam().sent) {
        EXPECT_EQ(left, QStringList{QFileInfo(folder).fileName()});
        EXPECT_TRUE(QFile::exists(arguments[8]));
    } else {
        EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
    }
}

// The script records and copies before it exits with either code, so the checks on arguments and
// attachments hold for both cases.
INSTANTIATE_TEST_SUITE_P(MailProgram, SendTest,
                         ::testing::Values(Case{"takes_the_mail", 0, true},
                                           Case{"fails", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
