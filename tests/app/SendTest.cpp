// "send bug report": the Send Assistant, the hand-off to the mail program (a script first on PATH
// that records its arguments), and the report file deleted once sent.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

#include "DialogScript.h"
#include "crashreport/CrashReporter.h"

namespace {

const QString title = QStringLiteral("crashreport_tests");

struct Case {
    const char* name;
    int mailProgramExit;
    bool sent;
};

class SendTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        QFile::remove(crashreport::reportFilePath());
        const QString script = bin.filePath(QStringLiteral("xdg-email"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\nexit %2\n")
                       .arg(bin.filePath(QStringLiteral("arguments")))
                       .arg(GetParam().mailProgramExit)
                       .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toLocal8Bit() + ':' + oldPath);
    }
    void TearDown() override { qputenv("PATH", oldPath); }

    QTemporaryDir bin;
    QByteArray oldPath;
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
    auto page = [&](QWidget* assistant) {
        for (QLabel* label : assistant->findChildren<QLabel*>())
            if (label->font().bold())
                pages << label->text();
    };
    DialogScript script;
    script.when(title, [](QWidget* box) { clickButton(box, QStringLiteral("send bug report")); })
        .when(QStringLiteral("Send Assistant"), [&](QWidget* assistant) {
            page(assistant);
            EXPECT_FALSE(buttonWithText(assistant, QStringLiteral("Skip"))->isEnabled());
            EXPECT_FALSE(buttonWithText(assistant, QStringLiteral("Continue"))->isEnabled()) << "email is required";
            auto edits = assistant->findChildren<QLineEdit*>();
            ASSERT_EQ(edits.size(), 2);
            edits[0]->setText(QStringLiteral("Ada"));
            edits[1]->setText(QStringLiteral("ada@example.org"));
            clickButton(assistant, QStringLiteral("Continue"));
            QTimer::singleShot(50, assistant, [&, assistant] {
                page(assistant);
                EXPECT_TRUE(buttonWithText(assistant, QStringLiteral("Skip"))->isEnabled());
                assistant->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("pressed Start"));
                clickButton(assistant, QStringLiteral("Continue"));
                QTimer::singleShot(50, assistant, [&, assistant] {
                    page(assistant);
                    EXPECT_FALSE(buttonWithText(assistant, QStringLiteral("Skip"))->isEnabled());
                    EXPECT_EQ(assistant->focusWidget(), buttonWithText(assistant, QStringLiteral("Continue")));
                    clickButton(assistant, QStringLiteral("Continue"));
                });
            });
        });
    if (!GetParam().sent)
        script.when(QStringLiteral("Sending bug report..."), [](QWidget* progress) {
            bool sorry = false;
            for (QLabel* label : progress->findChildren<QLabel*>())
                sorry |= label->text() == QStringLiteral("Sorry, sending the bug report didn't work.");
            EXPECT_TRUE(sorry);
            clickButton(progress, QStringLiteral("OK"));
        });
    script.when(title, [](QWidget* box) { clickButton(box, QStringLiteral("continue application")); });

    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(script.finished()) << script.seen().join(", ").toStdString();
    EXPECT_EQ(pages, QStringList({"Contact Information", "Error Details", "Screenshot Configuration"}));

    const QStringList arguments = QString::fromUtf8(readAll(bin.filePath(QStringLiteral("arguments")))).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(arguments.size(), 9) << arguments.join(' ').toStdString();
    EXPECT_EQ(arguments.mid(0, 5), QStringList({"--utf8", "--subject", "bug report", "--body", "please find the bug report attached"}));
    EXPECT_EQ(arguments[5], "--attach");
    EXPECT_TRUE(arguments[6].endsWith("/bugreport.txt"));
    EXPECT_EQ(arguments[7], "--attach");
    EXPECT_TRUE(arguments[8].endsWith("/screenshot.png"));

    const QByteArray attached = readAll(arguments[6]);
    EXPECT_TRUE(attached.contains("failure to send"));
    EXPECT_TRUE(attached.contains("contact name      : Ada"));
    EXPECT_TRUE(attached.contains("contact email     : ada@example.org"));
    EXPECT_TRUE(attached.contains("error details:\npressed Start"));
    EXPECT_EQ(QImage(arguments[8]).depth(), 8);
    EXPECT_EQ(QFile::exists(crashreport::reportFilePath()), !GetParam().sent);
    QDir(QFileInfo(arguments[6]).absolutePath()).removeRecursively();
}

INSTANTIATE_TEST_SUITE_P(MailProgram, SendTest,
                         ::testing::Values(Case{"takes_the_mail", 0, true}, Case{"fails", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
