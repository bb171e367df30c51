// The run reads the server cursor a block of rows per fetch, without the window: values around the
// size of a block's buffer arrive whole, long text keys too, and the server sees about one request
// per row.
#include "RunOverStandIn.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace runtest;

namespace {

// As many rows as three blocks hold and a part of a fourth.
constexpr int kRows = 3 * 64 + 10;

// `length` bytes of UTF-16LE letters with an accented one now and then (an odd length ends with
// half a unit), and what code page 1252 makes of them.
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
Bytes narrowed(const Bytes& source) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < source.size(); i += 2)
        out.push_back(source[i]);
    return out;
}

class RunBlockFetch : public testing::Test {
  protected:
    StandIn server;
    Sql sql{server.server.port()};
    Runner runner;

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
    // The rows written; what the run throws goes on.
    int run(const std::string& table) {
        Login l{server.serverName()};
        l.table = u16(table);
        return runner.run(l);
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

// One byte under, at and over the 8 KB a block keeps of a value, and far over, at the start of a
// block (alone in it, or with others), at its end, side by side and in the last row; on both paths.
TEST_F(RunBlockFetch, ValuesAroundTheBufferSizeArriveWhole) {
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
        server.server.setRefuseCursors(withoutCursors);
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
TEST_F(RunBlockFetch, LongTextKeysAreReadWhole) {
    makeTable("t", {{70, sourceBytes(10000, 70)}}, "nvarchar(400)");
    ASSERT_EQ(run("t"), kRows);
    const auto values = targets("t");
    for (int id = 1; id <= kRows; ++id)
        EXPECT_TRUE(values[id - 1] && *values[id - 1] == narrowed(*sources[id])) << "row " << id;
}

// About one request per row: the UPDATE, and one fetch for every block; a value over the block's
// buffer costs one fetch more.
TEST_F(RunBlockFetch, TheServerSeesAboutOneRequestPerRow) {
    makeTable("short");
    makeTable(
        "long",
        {{10, sourceBytes(9000, 10)}, {64, sourceBytes(9000, 64)}, {65, sourceBytes(9000, 65)}});
    const std::size_t blocks = kRows / 64 + 1;
    for (const auto& [table, refetched] :
         {std::pair<std::string, std::size_t>{"short", 0}, {"long", 3}}) {
        SCOPED_TRACE(table);
        const std::size_t before = server.server.requests().size();
        ASSERT_EQ(run(table), kRows);
        const std::size_t requests = server.server.requests().size() - before;
        // At the end one fetch finds no more rows.
        EXPECT_LE(fetches(before), blocks + 1 + refetched);
        // Besides: the new session's TEXTSIZE, opening the cursor and setting its options, and
        // closing the last run's cursor and UPDATE.
        EXPECT_LE(requests, kRows + blocks + 1 + refetched + 5);
    }
}

} // namespace
