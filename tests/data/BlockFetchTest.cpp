// The layer reads the server cursor a block of rows per fetch, shown by whole runs: values around
// the size of a block's buffer arrive whole, long text keys too, and the server sees about one
// request per row.
#include "BlockFetchTables.h"
#include "RunOverStandIn.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace testsupport;

namespace {

Bytes narrowed(const Bytes& source) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < source.size(); i += 2)
        out.push_back(source[i]);
    return out;
}

class BlockFetch : public BlockFetchTables {
  protected:
    Runner runner;

    // The rows written; what the run throws goes on.
    int run(const std::string& table) {
        Login l{server.serverName()};
        l.table = u16(table);
        return runner.run(l);
    }
};

// One byte under, at and over the 8 KB a block keeps of a value, and far over, at the start of a
// block (alone in it, or with others), at its end, side by side and in the last row; on both paths.
TEST_F(BlockFetch, ValuesAroundTheBufferSizeArriveWhole) {
    const std::map<int, std::optional<Bytes>> special = {
        {1, sourceBytes(8193, 1)},
        {2, sourceBytes(8192, 2)},
        {3, sourceBytes(8191, 3)},
        {4, Bytes{}},
        {5, std::nullopt},
        {63, sourceBytes(8194, 63)},
        {64, sourceBytes(8193, 64)},
        {65, sourceBytes(3 << 20, 65)},
        {66, sourceBytes(16385, 66)},
        {100, sourceBytes(8190, 100)},
        {128, sourceBytes(9000, 128)},
        {129, sourceBytes(8193, 129)},
        {130, sourceBytes(1, 130)},
        {kRows, sourceBytes(20000, kRows)},
    };
    for (const bool withoutCursors : {false, true}) {
        SCOPED_TRACE(withoutCursors ? "without cursors" : "through the server cursor");
        const std::string table = withoutCursors ? "plain" : "cursor";
        server.server().setRefuseCursors(withoutCursors);
        makeTable(table, special);
        ASSERT_EQ(run(table), kRows - 1); // one NULL
        const auto values = targets(table);
        ASSERT_EQ(values.size(), static_cast<std::size_t>(kRows));
        for (int id = 1; id <= kRows; ++id) {
            SCOPED_TRACE("row " + std::to_string(id));
            const std::optional<Bytes>& source = sources[id];
            if (!source || source->size() < 2) {
                EXPECT_FALSE(values[id - 1]);
                continue;
            }
            ASSERT_TRUE(values[id - 1]);
            EXPECT_EQ(values[id - 1]->size(), source->size() / 2);
            EXPECT_TRUE(*values[id - 1] == narrowed(*source));
        }
    }
}

// Keys held as text, some longer than a block keeps of text, reach their own rows.
TEST_F(BlockFetch, LongTextKeysAreReadWhole) {
    makeTable("t", {{70, sourceBytes(10000, 70)}}, "nvarchar(400)");
    ASSERT_EQ(run("t"), kRows);
    const auto values = targets("t");
    for (int id = 1; id <= kRows; ++id)
        EXPECT_TRUE(values[id - 1] && *values[id - 1] == narrowed(*sources[id])) << "row " << id;
}

// About one request per row: the UPDATE, and one fetch for every block; a value over the block's
// buffer costs one request more, which reads it by its key.
TEST_F(BlockFetch, TheServerSeesAboutOneRequestPerRow) {
    makeTable("short");
    makeTable(
        "long",
        {{10, sourceBytes(9000, 10)}, {64, sourceBytes(9000, 64)}, {65, sourceBytes(9000, 65)}});
    const std::size_t blocks = kRows / 64 + 1;
    for (const auto& [table, refetched] :
         {std::pair<std::string, std::size_t>{"short", 0}, {"long", 3}}) {
        SCOPED_TRACE(table);
        const std::size_t before = server.server().requests().size();
        ASSERT_EQ(run(table), kRows);
        const std::size_t requests = server.server().requests().size() - before;
        // At the end one fetch finds no more rows. A long value is read again by its key, not
        // through the cursor, which fetches the blocks alone.
        EXPECT_LE(fetches(before), blocks + 1);
        // Besides: the new session's TEXTSIZE, opening the cursor and setting its options,
        // closing the last run's cursor and UPDATE, and preparing the statement that reads a row
        // by its key and dropping it.
        EXPECT_LE(requests, kRows + blocks + 1 + refetched + 7);
    }
}

} // namespace
