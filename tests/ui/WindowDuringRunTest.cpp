// The window while a run goes on, against the stand-in server: Alt+S stops it, and closing the
// window lets the run end its own way before the program ends.
#include "RunSupport.h"
#include "WindowTesting.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <string>

using quillmark::ui::TfrmMain;

namespace {

using quillmark::testing::MessageBoxAnswerer;
using quillmark::testing::Press;
using quillmark::testing::ShowAndActivate;

constexpr int rowCount = 40;

class WindowDuringRun : public testing::Test {
  protected:
    void SetUp() override {
        MakeTable("t");
        ShowAndActivate(frm);
        frm.edtServer->setText(QString::fromStdString(server.serverName()));
        frm.edtDB->setText(QString::fromStdString(runtest::kDatabase));
        frm.rbAuthSQL->setChecked(true);
        frm.edtLogin->setText(QString::fromStdString(runtest::kLogin));
        frm.edtPW->setText(QString::fromStdString(runtest::kPassword));
        frm.edtColKey->setText("id");
        frm.edtColSource->setText("src");
        frm.edtColTarget->setText("dst");
    }

    void MakeTable(const std::string& table) {
        sql.exec("CREATE TABLE " + table +
                 " (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
        for (int id = 1; id <= rowCount; ++id)
            sql.exec("INSERT INTO " + table + " (id, src) VALUES (" + std::to_string(id) +
                     ", N'ab')");
        frm.edtTable->setText(QString::fromStdString(table));
    }

    int RowsWritten() {
        int written = 0;
        for (const auto& value :
             sql.column("SELECT dst FROM " + frm.edtTable->text().toStdString()))
            written += value.has_value() ? 1 : 0;
        return written;
    }

    // Calls `step` after each pass of the run's message processing, for as long as the object
    // lives.
    void WhileRunning(std::function<void()> step) {
        QObject::connect(&watcher, &QTimer::timeout, [this, step] {
            if (frm.btnStart->Tag == 1 && QApplication::activeModalWidget() == nullptr)
                step();
        });
        watcher.start(0);
    }

    QString Processed(int count) const {
        return QStringLiteral("Processed %1 items...").arg(count);
    }

    runtest::StandIn server;
    runtest::Sql sql{server.server.port()};
    TfrmMain frm;
    QTimer watcher;
};

TEST_F(WindowDuringRun, AltSStopsTheRun) {
    WhileRunning([this] {
        if (frm.lblStatus->text() == Processed(3)) {
            EXPECT_EQ(frm.btnStart->text(), "&Stop");
            Press(frm, Qt::Key_S, Qt::AltModifier);
        }
    });
    frm.rbAuthWin->setFocus();
    MessageBoxAnswerer answer;
    Press(frm, Qt::Key_S, Qt::AltModifier); // returns when the run has ended

    EXPECT_FALSE(answer.box().shown) << answer.box().text.toStdString();
    EXPECT_EQ(frm.lblStatus->text(), Processed(3));
    EXPECT_EQ(frm.btnStart->text(), "&Start");
    EXPECT_EQ(RowsWritten(), 3);
    EXPECT_TRUE(frm.rbAuthSQL->isChecked()) << "Alt+S must leave the radio buttons alone";
}

struct RunEnd {
    const char* name;
    bool stopAfterClosing;
    bool lastUpdateFails;
    int rowsWritten;
    bool errorBox;
};

TEST_F(WindowDuringRun, ClosingDuringARunEndsTheProgramOnlyAfterTheRunHasEnded) {
    const RunEnd ends[] = {
        {"the last row", false, false, rowCount, false},
        {"a stop", true, false, 10, false},
        {"an error and its box", false, true, rowCount - 1, true},
    };
    int tables = 0;
    for (const RunEnd& end : ends) {
        SCOPED_TRACE(end.name);
        MakeTable("closing" + std::to_string(++tables));
        // The server drops the session at the last row's UPDATE: the run ends with its error box.
        server.server.setDropAfterUpdates(end.lastUpdateFails ? rowCount - 1 : -1);
        ShowAndActivate(frm);

        bool closeAsked = false;
        bool shownAfterClose = true;
        int passesAfterClose = 0;
        WhileRunning([&] {
            if (!closeAsked && frm.lblStatus->text() == Processed(5)) {
                closeAsked = true;
                frm.windowHandle()->close(); // as the close box, the system menu or Alt+F4
                return;
            }
            if (closeAsked) {
                ++passesAfterClose;
                shownAfterClose = shownAfterClose && frm.isVisible();
                if (end.stopAfterClosing && frm.lblStatus->text() == Processed(10))
                    Press(frm, Qt::Key_S, Qt::AltModifier);
            }
        });
        MessageBoxAnswerer answer;
        QTimer::singleShot(0, &frm, [this] { Press(frm, Qt::Key_S, Qt::AltModifier); });
        QTimer::singleShot(60000, &frm, [] { QCoreApplication::exit(1); });

        EXPECT_EQ(QApplication::exec(), 0) << "the program did not end";
        watcher.stop();
        watcher.disconnect();

        EXPECT_TRUE(closeAsked);
        EXPECT_GT(passesAfterClose, 0);
        EXPECT_TRUE(shownAfterClose) << "the window went away while the run went on";
        EXPECT_EQ(RowsWritten(), end.rowsWritten);
        EXPECT_EQ(answer.box().shown, end.errorBox) << answer.box().text.toStdString();
        if (!end.errorBox) {
            EXPECT_EQ(frm.lblStatus->text(), Processed(end.rowsWritten));
        }
        EXPECT_EQ(frm.btnStart->Tag, 0);
        EXPECT_FALSE(frm.isVisible()) << "closed once the run was over";
    }
}

} // namespace
