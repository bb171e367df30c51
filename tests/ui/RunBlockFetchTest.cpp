// The run reads the server cursor a block of rows per fetch: Stop, through the window, acts on the
// row it reaches (what the blocks carry is tested without the window in tests/data; a key failing
// inside a block: tests/run).
#include "BlockFetchTables.h"
#include "RunSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>

using quillmark::ui::TButton;

using namespace testsupport;

namespace {

class RunBlockFetch : public BlockFetchTables {
  protected:
    RunWindow window;

    void run(const std::string& table, std::function<void(RunWindow&)> duringRun = {}) {
        window.fill(server, QString::fromStdString(table), "id", "src", "dst");
        window.start(std::move(duringRun));
    }
};

TEST_F(RunBlockFetch, StopInTheMiddleOfABlockWritesTheRowInProgressAndNoOther) {
    // The next row would have to be fetched again on its own: the stop comes first.
    makeTable("t", {{101, sourceBytes(9000, 101)}});
    run("t", [](RunWindow& w) {
        if (w.status() == "Processed 100 items...")
            w.form.btnStart->click();
    });
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_EQ(window.status(), "Processed 100 items...");
    EXPECT_EQ(written("t"), upTo(100));
}

// A click on Stop reaches the run through the window's own event queue while the status line is
// painted only now and then: it is handled after the row in progress, and the last count is shown.
TEST_F(RunBlockFetch, AStopClickIsHandledAfterAtMostOneFurtherRow) {
    makeTable("t");
    bool clicked = false;
    run("t", [&](RunWindow& w) {
        if (clicked || w.status() != "Processed 30 items...")
            return;
        clicked = true;
        TButton* button = w.form.btnStart;
        const QPointF at = button->rect().center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(
                button,
                new QMouseEvent(type, at, button->mapToGlobal(at), Qt::LeftButton,
                                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                Qt::NoModifier));
    });
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(window.boxes.empty());
    const std::set<int> rows = written("t");
    EXPECT_TRUE(rows == upTo(30) || rows == upTo(31)) << rows.size() << " rows written";
    EXPECT_EQ(window.status(), QStringLiteral("Processed %1 items...").arg(rows.size()));

    // The last count is on the screen, in a label sized for it.
    QCoreApplication::processEvents();
    QLabel* status = window.form.lblStatus;
    EXPECT_TRUE(status->updatesEnabled());
    QLabel plain(status->text(), &window.form);
    plain.setTextFormat(Qt::PlainText);
    plain.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    plain.setGeometry(status->x(), status->y(), plain.sizeHint().width(), status->height());
    EXPECT_EQ(status->width(), plain.width());
    plain.hide();
    const QImage shown = window.form.grab(status->geometry()).toImage();
    status->hide();
    plain.show();
    EXPECT_EQ(shown, window.form.grab(status->geometry()).toImage());
}

} // namespace
