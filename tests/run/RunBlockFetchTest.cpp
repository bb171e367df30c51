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
