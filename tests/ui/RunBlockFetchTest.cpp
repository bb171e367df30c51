// The run reads the server cursor a block of rows per fetch: Stop and a failing key, through the
// window, act on the row they reach (what the blocks carry is tested without the window in
// tests/run).
#include "RunSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace runtest;

namespace {

// As many rows as three blocks hold and a part of a fourth.
constexpr int kRows = 3 * 64 + 10;

// `length` bytes of UTF-16LE letters with an accented one now and then (an odd length ends with
// half a unit).
Bytes sourceBytes(std::size_t length, int seed) {
    Bytes out(length);
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        out[i] = (i / 2) % 7 == 0 ? 0xE9 : static_cast<std::uint8_t>('a' + (seed + i / 2) % 26);
        out[i + 1] = 0;
    }
    if (length % 2 == 1)
        out[length - 1] = 0x41;
    return out;
}

class RunBlockFetch : public testing::Test {
  protected:
    StandIn server;
    Sql sql{server.server.port()};
    RunWindow window;

    // Table `name` with kRows rows of short values, then the given rows' sources replaced.
    void makeTable(const std::string& name, const std::map<int, std::optional<Bytes>>& special = {},
                   const std::string& keyType = "int") {
        sql.exec("CREATE TABLE " + name + " (id " + keyType +
                 " NOT NULL, src varbinary(max) NULL, dst varbinary(max) NULL)");
        for (int id = 1; id <= kRows; ++id) {
            const auto it = special.find(id);
            const std::optional<Bytes> source =
                it != special.end() ? it->second : sourceBytes(20 + id % 9, id);
            sources[id] = source;
            if (keyType.find("char") == std::string::npos)
                sql.execWith("INSERT INTO " + name + " (id, src) VALUES (?, ?)", {id, source});
            else
                sql.execWith("INSERT INTO " + name + " (id, src) VALUES (?, ?)",
                             {keyText(id), source});
        }
    }
    // A key as text, some of them padded past what a block's buffer holds for text.
    std::u16string keyText(int id) const {
        const std::string digits = std::to_string(id);
        std::u16string text(id % 50 == 7 ? 300 : 0, u' ');
        text.append(digits.begin(), digits.end());
        return text;
    }
    void run(const std::string& table, std::function<void(RunWindow&)> duringRun = {}) {
        window.fill(server, QString::fromStdString(table), "id", "src", "dst");
        window.start(std::move(duringRun));
    }
    std::vector<std::optional<Bytes>> targets(const std::string& table) {
        return sql.column("SELECT dst FROM " + table);
    }
    // The rows written, by position in the table (which the stand-in keeps in the order inserted).
    std::set<int> written(const std::string& table) {
        std::set<int> rows;
        const auto values = targets(table);
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i])
                rows.insert(static_cast<int>(i) + 1);
        return rows;
    }
    static std::set<int> upTo(int last) {
        std::set<int> rows;
        for (int id = 1; id <= last; ++id)
            rows.insert(id);
        return rows;
    }
    std::size_t fetches(std::size_t from) const {
        const auto requests = server.server.requests();
        return static_cast<std::size_t>(std::count_if(
            requests.begin() + static_cast<std::ptrdiff_t>(from), requests.end(),
            [](const standin::RequestRecord& r) { return r.procedure == "sp_cursorfetch"; }));
    }

    std::map<int, std::optional<Bytes>> sources;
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

// A key that no 32-bit integer holds, in the middle of a block.
TEST_F(RunBlockFetch, AKeyThatFailsInTheMiddleOfABlockEndsTheRunThere) {
    makeTable("t", {}, "bigint");
    sql.exec("UPDATE t SET id = 5000000000 WHERE id = 70");
    run("t");
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text,
              "Error connecting to server: '5000000000' is not a valid integer value");
    EXPECT_EQ(window.status(), "Processed 69 items...");
    EXPECT_EQ(written("t"), upTo(69));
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
