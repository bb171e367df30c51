// A key that fails in the middle of a block of the server cursor's fetch, without the window: the
// run ends at that row with the rows before it written. How the blocks are read is in tests/data.
#include "BlockFetchTables.h"
#include "RunOverStandIn.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

class RunBlockFetch : public BlockFetchTables {
  protected:
    Runner runner;
};

// A key that no 32-bit integer holds, in the middle of a block, ends the run there.
TEST_F(RunBlockFetch, AKeyThatFailsInTheMiddleOfABlockEndsTheRunThere) {
    makeTable("t", {}, "bigint");
    sql.exec("UPDATE t SET id = 5000000000 WHERE id = 70");
    Login l{server.serverName()};
    EXPECT_EQ(runner.failure(l), "'5000000000' is not a valid integer value");
    EXPECT_EQ(runner.progress.written, 69);
    EXPECT_EQ(written("t"), upTo(69));
}

} // namespace

// Rows another session deletes while the run goes on: one the cursor has found but not yet read
// comes back deleted, one deleted after its block was read matches no row at its UPDATE. Neither
// is counted, neither is taken for a row without a source, and every other row is written.
TEST_F(RunBlockFetch, RowsDeletedDuringTheRunAreNeitherCountedNorTakenForNullSources) {
    makeTable("t");
    using Point = standin::Server::FetchPoint;
    server.server().setFetchHook([&](Point point, int fetch) {
        if (fetch != 1)
            return;
        if (point == Point::Located) {
            sql.exec("DELETE FROM t WHERE id = 70");
            sql.exec("DELETE FROM t WHERE id = 71");
        } else {
            sql.exec("DELETE FROM t WHERE id = 80");
        }
    });
    Login l{server.serverName()};
    EXPECT_EQ(runner.failure(l), "");
    server.server().setFetchHook({});
    EXPECT_EQ(runner.progress.written, kRows - 3);
    const auto left = sql.column("SELECT dst FROM t");
    ASSERT_EQ(left.size(), static_cast<std::size_t>(kRows - 3));
    for (const auto& value : left)
        EXPECT_TRUE(value.has_value());
}
