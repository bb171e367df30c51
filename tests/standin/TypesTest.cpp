/*
 * Checks that values of the supported column types come back through ODBC exactly as they were
 * stored. The tests create a table on a fresh server, insert literals or a bound parameter, and
 * compare what the driver returns with bytes written out by hand. Most reads go through readRow,
 * which expects the integer columns of a query before the others. NULL, empty values, malformed
 * UTF-16 and a 10 MB value are covered as well.
 */
#include "OdbcClient.h"
#include "Utf16Le.h"
#include "standin/TestServer.h"

#include <gtest/gtest.h>

namespace {

using standin::TestServer;
using namespace testsupport::odbc;
using testsupport::utf16le;

using Bytes = std::optional<std::string>;

// One row read back column by column: integers as numbers, everything else as the bytes the
// driver hands over for SQL_C_BINARY (character data as the server stores it).
struct ReadBack {
    std::vector<std::optional<long long>> numbers;
    std::vector<Bytes> bytes;
};

// Reads the first row only. The query must list its numberColumns integer columns first, because
// one running column number serves both loops; with 5 and 9, columns 1 to 5 go to numbers and 6 to
// 14 to bytes.
ReadBack readRow(const Connection& c, const std::string& query, int numberColumns,
                 int byteColumns) {
    Statement s(c);
    s.check(SQLExecDirect(s.handle(), sqlText(query), SQL_NTS));
    s.check(SQLFetch(s.handle()));
    ReadBack r;
    SQLUSMALLINT col = 1;
    for (int i = 0; i < numberColumns; ++i, ++col) {
        SQLBIGINT v = 0;
        SQLLEN ind = 0;
        s.check(SQLGetData(s.handle(), col, SQL_C_SBIGINT, &v, 0, &ind));
        // For a NULL the indicator is the only sign: v would still hold its initial 0, which is
        // also a valid value.
        r.numbers.push_back(ind == SQL_NULL_DATA ? std::nullopt : std::optional<long long>(v));
    }
    for (int i = 0; i < byteColumns; ++i, ++col)
        r.bytes.push_back(s.data(col));
    return r;
}

// Except for the key, the columns accept NULL, which the NULL test needs when it inserts a key
// alone.
const char* kCreate =
    "CREATE TABLE [all types] ([k] int NOT NULL PRIMARY KEY, c_bigint bigint, c_smallint smallint, "
    "c_tinyint tinyint, c_bit bit, c_nvarchar nvarchar(20), c_nvarcharmax nvarchar(max), c_varchar "
    "varchar(20), "
    "c_varcharmax varchar(max), c_varbinary varbinary(20), c_varbinarymax varbinary(max), c_ntext "
    "ntext, "
    "c_text text, c_image image)";
// Ends in an open comparison, so a test appends the key it wants. The five integer columns come
// first, as readRow requires.
const char* kSelect =
    "SELECT k, c_bigint, c_smallint, c_tinyint, c_bit, c_nvarchar, c_nvarcharmax, c_varchar, "
    "c_varcharmax, "
    "c_varbinary, c_varbinarymax, c_ntext, c_text, c_image FROM [all types] WHERE k = ";

TEST(Types, EveryTypeReadsBackByteExact) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec(kCreate);
    // The numbers sit at edges: -9000000000 does not fit 32 bits, -32768 is the lowest smallint
    // and 255 the highest tinyint.
    c.exec(u"INSERT INTO [all types] VALUES (1, -9000000000, -32768, 255, 1, N'h\u00e9llo', "
           u"N'\u4e2d\u6587', 'abc', "
           "'long text', 0x00ff10, 0xdeadbeef, N'n\u00e9', 'txt', 0x0102)");
    auto r = readRow(c, std::string(kSelect) + "1", 5, 9);
    EXPECT_EQ(r.numbers, (std::vector<std::optional<long long>>{1, -9000000000LL, -32768, 255, 1}));
    EXPECT_EQ(r.bytes[0], Bytes(utf16le(u"h\u00e9llo")));
    EXPECT_EQ(r.bytes[1], Bytes(utf16le(u"\u4e2d\u6587")));
    EXPECT_EQ(r.bytes[2], Bytes("abc"));
    EXPECT_EQ(r.bytes[3], Bytes("long text"));
    // The length is given because the value starts with a zero byte, where a plain C string would
    // end and leave nothing.
    EXPECT_EQ(r.bytes[4], Bytes(std::string("\x00\xff\x10", 3)));
    EXPECT_EQ(r.bytes[5], Bytes("\xde\xad\xbe\xef"));
    EXPECT_EQ(r.bytes[6], Bytes(utf16le(u"n\u00e9")));
    EXPECT_EQ(r.bytes[7], Bytes("txt"));
    EXPECT_EQ(r.bytes[8], Bytes("\x01\x02"));
}

TEST(Types, NullsAndEmptyValues) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec(kCreate);
    c.exec("INSERT INTO [all types] (k) VALUES (2)");
    c.exec("INSERT INTO [all types] (k, c_nvarchar, c_nvarcharmax, c_varchar, c_varcharmax, "
           "c_varbinary, "
           "c_varbinarymax, c_ntext, c_text, c_image) VALUES (3, N'', N'', '', '', 0x, 0x, N'', "
           "'', 0x)");
    auto nulls = readRow(c, std::string(kSelect) + "2", 5, 9);
    // Starts at 1 because column 0 is the key, which holds 2.
    for (std::size_t i = 1; i < nulls.numbers.size(); ++i)
        EXPECT_EQ(nulls.numbers[i], std::nullopt) << i;
    for (std::size_t i = 0; i < nulls.bytes.size(); ++i)
        EXPECT_EQ(nulls.bytes[i], std::nullopt) << i;
    auto empty = readRow(c, std::string(kSelect) + "3", 5, 9);
    // An empty value must come back as a present string of length 0, distinct from the nullopt of
    // a NULL.
    for (std::size_t i = 0; i < empty.bytes.size(); ++i)
        EXPECT_EQ(empty.bytes[i], Bytes("")) << i;
}

TEST(Types, UnicodeDataIsStoredAsSent) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec("CREATE TABLE t (k int, s nvarchar(max), n ntext)");
    // U+0000 inside the text, a surrogate pair and a lone high surrogate, written byte for byte.
    std::string bytes = utf16le(u"a") + std::string("\0\0", 2) + utf16le(u"b\U0001F600") +
                        std::string("\x00\xd8", 2);
    // The text is sent as a hex literal, so no character conversion can repair or replace the lone
    // surrogate. In pairs of bytes it reads 6100 0000 6200 3dd8 00de 00d8, the same 12 bytes as
    // above.
    c.exec("INSERT INTO t VALUES (1, CONVERT(nvarchar(max), 0x610000006200"
           "3dd800de"
           "00d8), "
           "CAST(0x610000006200"
           "3dd800de"
           "00d8 AS ntext))");
    auto r = readRow(c, "SELECT s, n FROM t", 0, 2);
    EXPECT_EQ(r.bytes[0], Bytes(bytes));
    EXPECT_EQ(r.bytes[1], Bytes(bytes));
}

TEST(Types, UniqueIdentifierAndDateTime) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec("CREATE TABLE t (g uniqueidentifier, d datetime)");
    c.exec(
        "INSERT INTO t VALUES ('6F9619FF-8B86-D011-B42D-00C04FC964FF', '2024-02-29 13:45:10.500')");
    Statement s(c);
    s.check(SQLExecDirect(s.handle(), sqlText("SELECT g, d FROM t"), SQL_NTS));
    s.check(SQLFetch(s.handle()));
    // On the wire a GUID's first three groups are little-endian.
    EXPECT_EQ(
        s.data(1),
        Bytes(std::string("\xff\x19\x96\x6f\x86\x8b\x11\xd0\xb4\x2d\x00\xc0\x4f\xc9\x64\xff", 16)));
    // Read as text, the value shows its milliseconds. A datetime counts in steps of 1/300 second,
    // and .500 is exactly 150 steps, so no rounding appears.
    EXPECT_EQ(s.data(2, SQL_C_CHAR), Bytes("2024-02-29 13:45:10.500"));
}

TEST(Types, TenMegabyteNvarcharMaxStreamsWhole) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec("CREATE TABLE t (k int PRIMARY KEY, s nvarchar(max))");
    std::string text(5 * 1024 * 1024, 'x');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    c.exec("INSERT INTO t VALUES (1, N'" + text + "')");
    // Without this the value would be cut to the session's default TEXTSIZE.
    c.exec("SET TEXTSIZE 2147483647"); // as Microsoft's drivers do on connect
    auto r = readRow(c, "SELECT s FROM t WHERE k = 1", 0, 1);
    ASSERT_TRUE(r.bytes[0]);
    // 5 * 1024 * 1024 letters at two bytes each.
    ASSERT_EQ(r.bytes[0]->size(), 10u * 1024 * 1024);
    std::string expected;
    expected.reserve(text.size() * 2);
    for (char ch : text)
        expected += std::string{ch, '\0'};
    EXPECT_TRUE(*r.bytes[0] == expected);
}

} // namespace

namespace {

TEST(Types, ConvertOfABinaryParameterStoresItsBytesInUnicodeColumns) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec("CREATE TABLE t (k int, s nvarchar(max), n ntext)");
    const std::string bytes("\x41\x00\x00\xd8\x00\x00\x3d\xd8\x00\xde",
                            10); // "A", lone surrogate, U+0000, U+1F600
    Statement s(c);
    // ODBC reads bound parameters at execution, so length and buffer must stay alive and unchanged
    // until SQLExecDirect has returned.
    SQLLEN length = static_cast<SQLLEN>(bytes.size());
    std::string buffer = bytes;
    s.check(SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                             0x7fffffff, 0, buffer.data(), length, &length));
    s.check(SQLExecDirect(
        s.handle(), sqlText("INSERT INTO t VALUES (1, CONVERT(nvarchar(max), ?), NULL)"), SQL_NTS));
    s.check(SQLFreeStmt(s.handle(), SQL_CLOSE));
    auto r = readRow(c, "SELECT s FROM t", 0, 1);
    EXPECT_EQ(r.bytes[0], Bytes(bytes));
}

} // namespace
