#include "OdbcClient.h"
#include "standin/TestServer.h"

#include <gtest/gtest.h>

namespace {

using standin::TestServer;
using namespace testsupport::odbc;

// Inside brackets, "]]" stands for one "]", so [odd]]name.x] is the single name odd]name.x, dot
// included. The statements vary the case and the delimiters to show that they reach the same table
// and columns.
TEST(Names, BracketsQuotesCaseAndDots) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec("CREATE TABLE [odd]]name.x] ([key]] col] int PRIMARY KEY, \"Value\" nvarchar(10))");
    c.exec("INSERT INTO [ODD]]NAME.X] VALUES (1, N'one')");
    auto rows = c.query("SELECT [KEY]] COL], [value] FROM [odd]]name.x] WHERE [key]] col] = 1");
    ASSERT_EQ(rows.size(), 1u);
    // An int arrives as four bytes, lowest first, hence the explicit length for the three zeros.
    EXPECT_EQ(rows[0][0], std::optional<std::string>(std::string("\x01\0\0\0", 4)));
    // A dot outside brackets separates the schema from the table.
    EXPECT_EQ(c.query("SELECT * FROM dbo.[odd]]name.x]").size(), 1u);
    // Here the dot is outside the brackets, so this asks for table x in schema odd]name, which
    // does not exist.
    EXPECT_THROW(c.query("SELECT * FROM [odd]]name].[x]"), Error);
}

// A table lives in a schema, dbo unless it is named; each part of a name is delimited on its own.
TEST(Names, Schemas) {
    TestServer db;
    Connection c(db.connectionString());
    // Turns the outcome into a pair that can be compared: the native number and text of the error,
    // or 0 and an empty text when the statement succeeded.
    auto error = [&](const std::string& sql) -> std::pair<SQLINTEGER, std::string> {
        try {
            c.exec(sql);
        } catch (const Error& e) {
            return {e.native, e.text};
        }
        return {0, ""};
    };
    // Created without a schema, so it belongs to dbo; the next statements reach it as [dbo].[t],
    // as T and with the database name in front.
    c.exec("CREATE TABLE T (k int PRIMARY KEY, v int)");
    c.exec("INSERT INTO [dbo].[t] VALUES (1, 10)");
    EXPECT_EQ(c.query("SELECT v FROM T").size(), 1u);
    EXPECT_EQ(c.query("SELECT v FROM quilldb.dbo.T").size(), 1u);

    // The schema has to exist before a table can be created in it. The message shows the name
    // without its delimiters: [s.x]]] is reported as s.x].
    EXPECT_EQ(error("CREATE TABLE [s.x]]].[T] (k int)"),
              std::make_pair(SQLINTEGER{2760}, std::string("The specified schema name \"s.x]\" "
                                                           "either does not exist or you do not "
                                                           "have permission to use it.")));
    c.exec("CREATE SCHEMA [s.x]]]");
    // The name differs from the existing schema in case alone, so it counts as a duplicate.
    EXPECT_EQ(error("CREATE SCHEMA [S.X]]]").first, 2714);
    // The same table name in another schema is another table.
    c.exec("CREATE TABLE [s.x]]].[T] (k int PRIMARY KEY, v int)");
    // Two rows here against one in dbo.T let the row counts below tell which table a query
    // reached.
    c.exec("INSERT INTO [s.x]]].[t] VALUES (1, 20), (2, 30)");
    EXPECT_EQ(c.query("SELECT v FROM [s.x]]].T").size(), 2u);
    EXPECT_EQ(c.query("SELECT v FROM dbo.T").size(), 1u);
    // Both tables have a row with k = 1. Finding 10 still in dbo.T shows that the update stayed in
    // its own schema.
    c.exec("UPDATE [s.x]]].[T] SET v = 21 WHERE k = 1");
    EXPECT_EQ(c.query("SELECT v FROM T WHERE v = 10").size(), 1u);

    EXPECT_EQ(error("SELECT v FROM [nope].[T]"),
              std::make_pair(SQLINTEGER{208}, std::string("Invalid object name 'nope.T'.")));
    EXPECT_EQ(error("UPDATE [s.x]]].[U] SET v = 1"),
              std::make_pair(SQLINTEGER{208}, std::string("Invalid object name 's.x].U'.")));
    // Dropping one T must leave the table of the same name in dbo.
    c.exec("DROP TABLE [s.x]]].[T]");
    EXPECT_EQ(c.query("SELECT v FROM T").size(), 1u);
}

// setup may be empty; otherwise it runs after the common table t is filled and before statement,
// which must fail with native and text.
struct Case {
    const char* name;
    const char* setup;
    const char* statement;
    SQLINTEGER native;
    const char* text;
};
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ServerError : public ::testing::TestWithParam<Case> {};

TEST_P(ServerError, ReachesOdbcWithNumberAndText) {
    TestServer db;
    Connection c(db.connectionString());
    // The columns serve the cases below: name refuses NULL, bin holds at most 4 bytes, and code
    // has one value that converts to int, '12', and one that does not, 'x7'.
    c.exec("CREATE TABLE t (k int PRIMARY KEY, name nvarchar(10) NOT NULL, code nvarchar(10) NULL, "
           "bin varbinary(4) NULL, doc nvarchar(max) NULL)");
    c.exec("INSERT INTO t VALUES (1, N'a', N'12', NULL, NULL), (2, N'b', N'x7', NULL, NULL)");
    if (*GetParam().setup)
        c.exec(GetParam().setup);
    try {
        c.exec(GetParam().statement);
        // FAIL() records the failure and returns from the test; it does not throw, so the handler
        // below is not involved.
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.native, GetParam().native);
        EXPECT_EQ(e.text, GetParam().text);
    }
}

// Some cases turn on the data and some on types alone. BinaryTooLong writes 5 bytes into
// varbinary(4), and CharacterKeyAgainstInt fails when the row holding 'x7' is converted to int.
// BinaryIntoText fails although its table m has no rows, so there the clash of types is enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerError,
    ::testing::Values(
        Case{"UnknownTable", "", "SELECT k FROM nope", 208, "Invalid object name 'nope'."},
        Case{"UnknownColumn", "", "SELECT nope FROM t", 207, "Invalid column name 'nope'."},
        Case{"UnknownColumnInUpdate", "", "UPDATE t SET [no]]pe] = 1 WHERE k = 1", 207,
             "Invalid column name 'no]pe'."},
        Case{"Syntax", "", "SELECT k FROM t WHERE", 102, "Incorrect syntax near 'WHERE'."},
        Case{"SyntaxAtToken", "", "SELECT k FROM t WHERE k == 1", 102,
             "Incorrect syntax near '='."},
        Case{"CharacterIntoBinary", "", "UPDATE t SET bin = N'ab' WHERE k = 1", 257,
             "Implicit conversion from data type nvarchar to varbinary is not allowed. Use the "
             "CONVERT function to "
             "run this query."},
        Case{"BinaryIntoText", "CREATE TABLE m (k int, memo text NULL)",
             "UPDATE m SET memo = CAST(0x01 AS varbinary(max)) WHERE k = 1", 206,
             "Operand type clash: varbinary(max) is incompatible with text"},
        Case{"BinaryTooLong", "", "UPDATE t SET bin = 0x0102030405 WHERE k = 1", 8152,
             "String or binary data would be truncated."},
        Case{"NullIntoNotNull", "", "UPDATE t SET name = NULL WHERE k = 1", 515,
             "Cannot insert the value NULL into column 'name', table 'quilldb.dbo.t'; column does "
             "not allow nulls. UPDATE "
             "fails."},
        Case{"CharacterKeyAgainstInt", "", "SELECT k FROM t WHERE code = 12", 245,
             "Conversion failed when converting the nvarchar value 'x7' to data type int."},
        Case{"DuplicateKey", "", "INSERT INTO t (k, name) VALUES (1, N'z')", 2627,
             "Violation of PRIMARY KEY constraint 'PK_t'. Cannot insert duplicate key in object "
             "'dbo.t'. The "
             "duplicate key value is (1)."}),
    [](const auto& info) { return std::string(info.param.name); });

// The run reads the key of each row as an int parameter; a character key that holds a number
// compares as SQL Server converts it.
TEST(ServerError, CharacterKeyMatchesAnIntParameterWhenConvertible) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec("CREATE TABLE t (code nvarchar(10), v int)");
    // The leading space matters: ' 12' equals 12 when converted to int but would differ from the
    // text '12'. One updated row therefore shows that the column was converted, not the parameter.
    c.exec("INSERT INTO t VALUES (N' 12', 1), (N'13', 2)");
    Statement s(c);
    SQLINTEGER key = 12;
    s.check(SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key,
                             0, nullptr));
    s.check(SQLExecDirect(s.handle(), sqlText("UPDATE t SET v = 9 WHERE code = ?"), SQL_NTS));
    SQLLEN count = 0;
    s.check(SQLRowCount(s.handle(), &count));
    EXPECT_EQ(count, 1);
}

TEST(ServerError, SeveralMessagesOfOneStatementReachTheClient) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec("CREATE TABLE t (b varbinary(2))");
    Statement s(c);
    // The return code is kept instead of going through check(), because the test wants all the
    // diagnostic records and their order.
    SQLRETURN rc = SQLExecDirect(s.handle(), sqlText("INSERT INTO t VALUES (0x010203)"), SQL_NTS);
    EXPECT_EQ(rc, SQL_ERROR);
    std::vector<SQLINTEGER> natives;
    for (const auto& d : testsupport::odbc::diagnostics(SQL_HANDLE_STMT, s.handle()))
        natives.push_back(d.native);
    // 8152 reports the value of three bytes that does not fit varbinary(2); 3621 follows to say
    // that the statement was terminated.
    EXPECT_EQ(natives, (std::vector<SQLINTEGER>{8152, 3621}));
}

// The tests arrange tables in batches: an error of a later statement must not pass unseen, whether
// the batch runs bare or with bound values.
TEST(ServerError, ALaterStatementOfABatchFailsTheBatch) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec("CREATE TABLE t (k int PRIMARY KEY)");
    // The second INSERT repeats key 1. The error has to surface although the first statement of
    // the batch succeeded.
    EXPECT_THROW(c.exec("INSERT INTO t VALUES (1) INSERT INTO t VALUES (1)"), Error);
    Statement s(c);
    SQLINTEGER key = 2;
    SQLLEN length = 0;
    s.check(SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key,
                             0, &length));
    // The same with a bound value: key 2 goes in, then 1 collides with the row from the batch
    // before.
    EXPECT_THROW(s.exec("INSERT INTO t VALUES (?) INSERT INTO t VALUES (1)"), Error);
    // Keys 1 and 2 remain, so a failing later statement does not undo the one before it.
    EXPECT_EQ(c.query("SELECT k FROM t").size(), 2u); // each batch's first statement ran
}

} // namespace
