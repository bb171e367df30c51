// Where the server has no cursors the window reads a plain result set, a few rows in each wait:
// every row still gets its own bytes whatever its length, and a Stop while the reading waits on
// another session's lock ends the run after the last row written.
#include "BlockFetchTables.h"
#include "OdbcClient.h"
#include "RunSupport.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

using namespace testsupport;

namespace {

// `units` UTF-16LE letters, whose bytes in any code page are their low bytes.
Bytes letters(std::size_t units, int seed) {
    Bytes out;
    for (std::size_t i = 0; i < units; ++i)
        out.insert(out.end(), {static_cast<std::uint8_t>('a' + (seed + i) % 26), 0});
    return out;
}

Bytes narrowed(const Bytes& utf16) {
    Bytes out;
    for (std::size_t i = 0; i < utf16.size(); i += 2)
        out.push_back(utf16[i]);
    return out;
}

class RunWithoutCursors : public BlockFetchTables {
  protected:
    RunWindow window;

    void SetUp() override { server.server().setRefuseCursors(true); }

    void run(std::function<void(RunWindow&)> duringRun = {}) {
        window.fill(server, "t", "id", "src", "dst");
        window.start(std::move(duringRun));
    }
};

// Values that end a wait's rows (over 64 KB), fit within one, or are NULL, in the first rows of
// a wait, in its middle and at its end.
TEST_F(RunWithoutCursors, EveryRowGetsItsOwnBytesWhateverItsLength) {
    const std::map<int, std::optional<Bytes>> special = {
        {1, letters(40000, 1)},  {10, std::nullopt},        {40, letters(40000, 40)},
        {41, letters(9000, 41)}, {64, letters(40000, 64)},  {65, std::nullopt},
        {66, letters(9000, 66)}, {130, letters(40000, 130)}};
    std::map<int, std::optional<Bytes>> all;
    for (int id = 1; id <= kRows; ++id) {
        const auto it = special.find(id);
        all[id] = it != special.end() ? it->second : letters(20 + id % 9, id);
    }
    makeTable("t", all);
    run();
    ASSERT_TRUE(window.boxes.empty()) << window.boxes.front().text.toStdString();
    EXPECT_EQ(window.status(), QStringLiteral("Processed %1 items...").arg(kRows - 2));
    const auto values = targets("t");
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kRows));
    for (int id = 1; id <= kRows; ++id) {
        const auto& source = all[id];
        EXPECT_EQ(values[id - 1], source ? std::optional(narrowed(*source)) : std::nullopt)
            << "row " << id;
    }
}

// The reading waits on a row another session changed and has not committed; Stop ends the run
// there. Rows read before the wait but not yet written stay as they were: what the count says is
// what is in the table, with no row missing before it.
TEST_F(RunWithoutCursors, AStopWhileTheReadingWaitsOnALockEndsAfterTheLastRowWritten) {
    makeTable("t");
    odbc::Connection holder(
        standin::freeTdsConnectionString(server.port(), kLogin, kPassword, kDatabase));
    odbc::check(SQLSetConnectAttr(holder.handle(), SQL_ATTR_AUTOCOMMIT,
                                  reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                SQL_HANDLE_DBC, holder.handle());
    holder.exec("UPDATE t SET src = NULL WHERE id = 100");
    // The count unchanged for half a second: a row takes a millisecond or so, so the run is
    // waiting on the lock (which the stand-in gives up after three seconds).
    QString last;
    QElapsedTimer since;
    bool clicked = false;
    run([&](RunWindow& w) {
        if (w.status() != last || !since.isValid()) {
            last = w.status();
            since.start();
        } else if (!clicked && since.elapsed() >= 500) {
            clicked = true;
            w.form.btnStart->click();
        }
    });
    odbc::check(SQLEndTran(SQL_HANDLE_DBC, holder.handle(), SQL_ROLLBACK), SQL_HANDLE_DBC,
                holder.handle());
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(window.boxes.empty()) << window.boxes.front().text.toStdString();
    const std::set<int> rows = written("t");
    EXPECT_LT(rows.size(), 100u);
    EXPECT_EQ(rows, upTo(static_cast<int>(rows.size())));
    EXPECT_EQ(window.status(), rows.empty()
                                   ? QStringLiteral("Connected to database...")
                                   : QStringLiteral("Processed %1 items...").arg(rows.size()));
}

} // namespace
