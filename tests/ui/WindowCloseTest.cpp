// Closing the window when idle: every way of closing asks the window, and the program ends.
#include "WindowTesting.h"
#include "ufrmMain.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>

using quillmark::ui::TfrmMain;

namespace {

using quillmark::testing::showAndActivate;

struct WayToClose {
    const char* name;
    std::function<void(TfrmMain&)> close;
};

const WayToClose waysToClose[] = {
    {"Close button", [](TfrmMain& frm) { QTest::mouseClick(frm.btnClose, Qt::LeftButton); }},
    {"btnCloseClick", [](TfrmMain& frm) { frm.btnCloseClick(); }},
    // What the close box, the system menu and Alt+F4 do: the platform asks the window to close.
    {"close box", [](TfrmMain& frm) { frm.windowHandle()->close(); }},
};

TEST(WindowClose, ClosingWhenIdleEndsTheProgram) {
    for (const WayToClose& way : waysToClose) {
        SCOPED_TRACE(way.name);
        TfrmMain frm;
        showAndActivate(frm);
        QTimer::singleShot(0, &frm, [&] { way.close(frm); });
        QTimer::singleShot(10000, &frm, [] { QCoreApplication::exit(1); });
        EXPECT_EQ(QApplication::exec(), 0) << "the program did not end";
        EXPECT_FALSE(frm.isVisible());
    }
}

} // namespace
