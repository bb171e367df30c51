/*
 * Checks how the server cuts the values of a SELECT to the session's TEXTSIZE and which values it
 * leaves alone. A test starts its own server with a chosen default, stores one row of long values,
 * runs the case's SET statements and reads the row back. The stored row is the yardstick: a
 * returned value must have the expected length and be a prefix of the stored one. Storing, setting
 * and reading share one connection, because TEXTSIZE belongs to the session.
 */
#include "Hex.h"
#include "OdbcClient.h"
#include "standin/TestServer.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

// SQL Server returns the large values of a SELECT cut to the session's TEXTSIZE: 4096 bytes until
// the session sets another size, and again after SET TEXTSIZE 0.
namespace {

using standin::TestServer;
using testsupport::hex;
using namespace testsupport::odbc;

std::string letters(std::size_t n) {
    std::string s(n, 'x');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + i % 26);
    return s;
}

std::string widened(const std::string& ascii) {
    std::string out;
    for (char c : ascii)
        out += std::string{c, '\0'};
    return out;
}

// Every large type, each value longer than 4096 bytes, and an nvarchar(4000) that is no large type.
struct Stored {
    std::vector<std::string> columns; // as the driver returns them, whole
};

// 3000 wide letters take 6000 bytes and still fit nvarchar(4000). The returned list must keep the
// column order of kSelect, since the test pairs the two by index.
Stored fill(Connection& c) {
    const std::string text = letters(5000);
    const std::string wide = letters(3000);
    std::string binary(5000, '\0');
    // 7 and 256 share no factor, so the bytes run through all 256 values, zero included, before
    // they repeat.
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7 % 256);
    c.exec("CREATE TABLE t (k int PRIMARY KEY, nm nvarchar(max), vm varchar(max), bm "
           "varbinary(max), nt ntext, "
           "tx text, im image, n nvarchar(4000))");
    c.exec("INSERT INTO t VALUES (1, N'" + wide + "', '" + text + "', 0x" + hex(binary) + ", N'" +
           wide + "', '" + text + "', 0x" + hex(binary) + ", N'" + wide + "')");
    return {{widened(wide), text, binary, widened(wide), text, binary, widened(wide)}};
}

constexpr const char* kSelect = "SELECT nm, vm, bm, nt, tx, im, n FROM t";
constexpr std::size_t kLargeColumns = 6; // all but the last
// Indexes count from 0. Column 6 is nvarchar too, but it is never cut and so needs no rounding.
bool isUnicode(std::size_t column) {
    return column == 0 || column == 3;
}

std::vector<std::optional<std::string>> readBack(Connection& c, bool serverCursor) {
    Statement s(c);
    // The cursor type has to be chosen before the statement is executed.
    if (serverCursor) {
        s.useReadOnlyCursor();
    }
    s.check(SQLExecDirect(s.handle(), sqlText(kSelect), SQL_NTS));
    s.check(SQLFetch(s.handle()));
    std::vector<std::optional<std::string>> row;
    for (SQLUSMALLINT col = 1; col <= kLargeColumns + 1; ++col)
        row.push_back(s.data(col));
    return row;
}

struct Case {
    const char* name;
    std::int64_t defaultTextSize;    // the server's configuration
    std::vector<std::string> before; // run on the session before the SELECT
    std::size_t limit;               // 0: the values come whole
};

class TextSize : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

TEST_P(TextSize, CutsLargeValuesOfASelect) {
    const auto& [c, serverCursor] = GetParam();
    standin::Config config = TestServer::defaultConfig();
    config.defaultTextSize = c.defaultTextSize;
    TestServer db(config);
    Connection conn(db.connectionString());
    const Stored stored = fill(conn);
    for (const auto& statement : c.before)
        conn.exec(statement);

    const auto row = readBack(conn, serverCursor);
    for (std::size_t i = 0; i < row.size(); ++i) {
        SCOPED_TRACE("column " + std::to_string(i + 1));
        ASSERT_TRUE(row[i]);
        const std::string& whole = stored.columns[i];
        const bool cut = i < kLargeColumns && c.limit != 0 && c.limit < whole.size();
        // A cut must not split a code unit: with TEXTSIZE 1001 an nvarchar(max) value keeps 1001 /
        // 2 * 2 = 1000 bytes, a varchar(max) value 1001.
        const std::size_t kept =
            isUnicode(i) ? c.limit / 2 * 2 : c.limit; // whole UTF-16 code units
        EXPECT_EQ(row[i]->size(), cut ? kept : whole.size());
        EXPECT_TRUE(*row[i] == whole.substr(0, row[i]->size())) << "not the value's first bytes";
    }
}

const Case kCases[] = {
    {"ServerDefault", 4096, {}, 4096},
    {"ZeroRestoresTheDefault", 4096, {"SET TEXTSIZE 100", "SET TEXTSIZE 0"}, 4096},
    {"OddSize", 4096, {"SET TEXTSIZE 1001"}, 1001},
    {"MicrosoftDriversSize", 4096, {"SET TEXTSIZE 2147483647"}, 0},
    {"ConfiguredDefault", 1000, {}, 1000},
    {"ConfiguredWhole", 0, {}, 0},
};

// Combine pairs the six cases with both ways of reading, which gives twelve tests with names such
// as OddSize_ServerCursor.
INSTANTIATE_TEST_SUITE_P(Cases, TextSize,
                         ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_ServerCursor"
                                                             : "_DefaultResultSet");
                         });

} // namespace
