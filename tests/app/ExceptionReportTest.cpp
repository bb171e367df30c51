// Exceptions escaping a click handler: the box, the report, continuing, duplicates, the filter and
// the password.
#include "DialogScript.h"
#include "ReportBuilder.h"
#include "crashreport/CrashReporter.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace quillmark::testing;

namespace {

// Our own type for a rejected edit, which the reporter passes to the simple box.
class EDBEditError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A small window whose buttons fail in different ways.
struct FailingWindow : QWidget {
    QLineEdit* password = new QLineEdit(this);
    QPushButton* fails = new QPushButton(QStringLiteral("fails"), this);
    QPushButton* failsOtherwise = new QPushButton(QStringLiteral("fails otherwise"), this);
    QPushButton* rejected = new QPushButton(QStringLiteral("rejected edit"), this);
    QPushButton* works = new QPushButton(QStringLiteral("works"), this);
    int failures = 0;
    int worked = 0;

    FailingWindow() {
        auto* layout = new QVBoxLayout(this);
        for (QWidget* w :
             std::initializer_list<QWidget*>{password, fails, failsOtherwise, rejected, works})
            layout->addWidget(w);
        password->setEchoMode(QLineEdit::Password);
        connect(fails, &QPushButton::clicked, this, [this] {
            ++failures;
            throw std::runtime_error("Login failed for the password " +
                                     password->text().toStdString());
        });
        connect(failsOtherwise, &QPushButton::clicked, this,
                [] { throw std::logic_error("another failure"); });
        connect(rejected, &QPushButton::clicked, this,
                [] { throw EDBEditError("The value <b>x</b> &amp; y was rejected."); });
        connect(works, &QPushButton::clicked, this, [this] { ++worked; });
        show();
        (void)QTest::qWaitForWindowExposed(this);
    }
};

const QByteArray reportStart = quillmark::crashreport::reportStart;
const QString title = QStringLiteral("crashreport_tests");

int reportsSaved() {
    return countOf(readAll(quillmark::crashreport::reportFilePath()), reportStart);
}

class ExceptionReportTest : public ::testing::Test {
  protected:
    void SetUp() override { QFile::remove(quillmark::crashreport::reportFilePath()); }
    FailingWindow window;
};

TEST_F(ExceptionReportTest, ClickHandlerFailureReachesTheBoxAndContinueKeepsTheWindowWorking) {
    QStringList buttons;
    QString text;
    bool sendHasFocus = false;
    DialogScript script;
    script.when(title, [&](QWidget* box) {
        for (QPushButton* b : box->findChildren<QPushButton*>())
            buttons << b->text();
        for (QLabel* l : box->findChildren<QLabel*>())
            text += l->text();
        sendHasFocus = box->focusWidget() == buttonWithText(box, QStringLiteral("send bug report"));
        clickButton(box, QStringLiteral("continue application"));
    });

    // The same failure twice: the box and the report come once.
    // (a count the compiler can't see keeps it from unrolling the loop into two call sites)
    volatile int twice = 2;
    for (int i = 0; i < twice; ++i)
        QTest::mouseClick(window.fails, Qt::LeftButton);

    EXPECT_TRUE(script.finished());
    EXPECT_EQ(window.failures, 2);
    EXPECT_EQ(buttons, QStringList({"send bug report", "show bug report", "continue application",
                                    "restart application", "close application"}));
    EXPECT_EQ(text, QStringLiteral("An error occurred in the application."));
    EXPECT_TRUE(sendHasFocus);
    EXPECT_EQ(reportsSaved(), 1);
    const QByteArray report = readAll(quillmark::crashreport::reportFilePath());
    for (const char* section : {"threads:", "registers:", "stack dump:", "disassembly:",
                                "call stack:", "modules:", "processes:", "hardware:"})
        EXPECT_TRUE(report.contains(section)) << section;
    EXPECT_TRUE(report.contains("std::runtime_error"));
    EXPECT_TRUE(report.contains("ExceptionReportTest.cpp:")) << "the throwing line is named";

    // The window goes on working.
    QTest::mouseClick(window.works, Qt::LeftButton);
    EXPECT_EQ(window.worked, 1);

    // A different failure is.
    DialogScript again;
    again.when(title,
               [](QWidget* box) { clickButton(box, QStringLiteral("continue application")); });
    QTest::mouseClick(window.failsOtherwise, Qt::LeftButton);
    EXPECT_TRUE(again.finished());
    EXPECT_EQ(reportsSaved(), 2);
}

TEST_F(ExceptionReportTest, RejectedEditGetsTheSimpleBoxAndNoReport) {
    QStringList buttons;
    bool shownAsItStands = false;
    DialogScript script;
    script.when(title, [&](QWidget* box) {
        for (QPushButton* b : box->findChildren<QPushButton*>())
            buttons << b->text();
        // Markup in a message is text: the label must not read it as rich text.
        for (QLabel* l : box->findChildren<QLabel*>())
            shownAsItStands |=
                l->text() == QStringLiteral("The value <b>x</b> &amp; y was rejected.") &&
                l->textFormat() == Qt::PlainText;
        clickButton(box, QStringLiteral("&OK"));
    });
    QTest::mouseClick(window.rejected, Qt::LeftButton);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(buttons, QStringList({"&OK", "&Details"}));
    EXPECT_TRUE(shownAsItStands);
    EXPECT_FALSE(QFile::exists(quillmark::crashreport::reportFilePath()));
}

TEST_F(ExceptionReportTest, TypedPasswordIsInNoReport) {
    const QString password = QStringLiteral("Zq8-hunter-Secret");
    QTest::keyClicks(window.password, password);
    QString shown;
    DialogScript script;
    script.when(title, [&](QWidget* box) { clickButton(box, QStringLiteral("show bug report")); })
        .when(title,
              [&](QWidget* viewer) {
                  for (QPlainTextEdit* t : viewer->findChildren<QPlainTextEdit*>())
                      shown += t->toPlainText();
                  clickButton(viewer, QStringLiteral("Close"));
              })
        .when(title,
              [](QWidget* box) { clickButton(box, QStringLiteral("continue application")); });
    QTest::mouseClick(window.fails, Qt::LeftButton);
    EXPECT_TRUE(script.finished());

    const QByteArray report = readAll(quillmark::crashreport::reportFilePath());
    ASSERT_EQ(countOf(report, reportStart), 1);
    EXPECT_TRUE(report.contains("Login failed for the password *****"));
    EXPECT_FALSE(report.contains(password.toUtf8()));
    EXPECT_FALSE(report.contains(
        QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)));
    EXPECT_TRUE(shown.contains(QStringLiteral("call stack:")));
    EXPECT_FALSE(shown.contains(password));
}

} // namespace
