/*
 * Runs a prepared UPDATE with a binary value and an integer key against the test server, and
 * checks the bytes that end up in the column. The helper class binds its own members as parameters
 * once; each run only changes their contents and executes again. The first test reuses one
 * statement for several keys, while the second prepares a new one for each column type and
 * compares the stored bytes or the error.
 */
#include "OdbcClient.h"
#include "standin/TestServer.h"

#include <gtest/gtest.h>

namespace {

using standin::TestServer;
using namespace testsupport::odbc;

// The run's UPDATE: a varbinary(max) parameter and an int parameter, prepared once.
class PreparedUpdate {
  public:
    // The driver keeps the addresses of content_, contentLength_ and key_ and reads them at each
    // SQLExecute. The object must therefore stay where it is, and content_ must never be resized.
    PreparedUpdate(const Connection& c, const std::string& sql) : s_(c) {
        s_.check(SQLPrepare(s_.handle(), sqlText(sql), SQL_NTS));
        s_.check(SQLBindParameter(s_.handle(), 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY,
                                  0x7fffffff, 0, content_.data(),
                                  static_cast<SQLLEN>(content_.size()), &contentLength_));
        s_.check(SQLBindParameter(s_.handle(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                  &key_, 0, nullptr));
    }
    // Returns the number of rows changed, 0 when the key matches none. Content may be at most
    // 65536 bytes, the size of content_; a longer value throws before anything is sent.
    SQLLEN run(const std::optional<std::string>& content, SQLINTEGER key) {
        // The buffer keeps its place, so the statement stays bound and prepared.
        if (content && content->size() > content_.size())
            throw std::length_error("content too long for the test");
        // A shorter value leaves older bytes behind it in the buffer. They are not sent, because
        // contentLength_ sets how much the driver reads.
        if (content)
            std::copy(content->begin(), content->end(), content_.begin());
        // NULL travels in the length alone; the buffer is then ignored. An empty string has length
        // 0 and stays distinct from NULL.
        contentLength_ = content ? static_cast<SQLLEN>(content->size()) : SQL_NULL_DATA;
        key_ = key;
        s_.check(SQLExecute(s_.handle()));
        SQLLEN count = -1;
        s_.check(SQLRowCount(s_.handle(), &count));
        // Reads through any remaining results so that the statement can be executed again. The row
        // count is taken first, because SQLMoreResults moves on from the result it belongs to.
        while (SQL_SUCCEEDED(SQLMoreResults(s_.handle()))) {
        }
        return count;
    }

  private:
    Statement s_;
    std::string content_ = std::string(1 << 16, '\0');
    SQLLEN contentLength_ = 0;
    SQLINTEGER key_ = 0;
};

TEST(PreparedUpdate, WritesBytesIntoTheRowOfTheKey) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec("CREATE TABLE [t] (k int PRIMARY KEY, target varbinary(max) NULL)");
    c.exec("INSERT INTO t VALUES (1, NULL), (2, NULL), (3, 0x01)");
    PreparedUpdate u(c, "UPDATE [t] SET [target] = ? WHERE [k] = ?");
    EXPECT_EQ(u.run(std::string("abc"), 2), 1);
    // The explicit length is needed: built from the literal alone, the string would end at its
    // leading zero byte and be empty.
    EXPECT_EQ(u.run(std::string("\x00\xff", 2), 3), 1);
    EXPECT_EQ(u.run(std::nullopt, 1), 1);
    EXPECT_EQ(u.run(std::string("zz"), 99), 0); // no such key: nothing written, no error
    auto rows = c.query("SELECT k, target FROM t");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][1], std::nullopt);
    EXPECT_EQ(rows[1][1], std::optional<std::string>("abc"));
    EXPECT_EQ(rows[2][1], std::optional<std::string>(std::string("\x00\xff", 2)));
}

// A binary parameter converts to varchar and nvarchar as SQL Server converts it: the bytes kept
// as they are (varchar) or taken pair by pair as UTF-16LE code units (nvarchar).
TEST(PreparedUpdate, BinaryIntoCharacterColumnsKeepsItsBytes) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec("CREATE TABLE t (k int PRIMARY KEY, vmax varchar(max) NULL, v4 varchar(4) NULL, nmax "
           "nvarchar(max) NULL, "
           "n2 nvarchar(2) NULL, tx text NULL, ntx ntext NULL)");
    c.exec("INSERT INTO t (k) VALUES (1)");
    // Stored values are compared as raw bytes, so nvarchar shows as UTF-16LE. In n2, \"abcd\"
    // makes two units and fits, while \"abcde\" needs three and is refused. The bytes 00 D8 form
    // the lone surrogate D800, which must come through unchanged.
    const struct {
        const char* column;
        std::string sent;
        std::optional<std::string> stored; // nullopt: refused
        SQLINTEGER native;
        const char* text;
    } cases[] = {
        {"vmax", std::string("A\xe9\x00\x80", 4), std::string("A\xe9\x00\x80", 4), 0, ""},
        {"v4", "\x93\xfa\xb1?", "\x93\xfa\xb1?", 0, ""},
        {"v4", "abcde", std::nullopt, 8152, "String or binary data would be truncated."},
        {"nmax", std::string("A\x00\x00\xd8", 4), std::string("A\x00\x00\xd8", 4), 0, ""},
        {"nmax", "abc", std::string("abc\0", 4), 0,
         ""}, // an odd last byte is made a unit with a zero byte
        {"n2", "abcd", "abcd", 0, ""},
        {"n2", "abcde", std::nullopt, 8152, "String or binary data would be truncated."},
        {"tx", "abc", std::nullopt, 206,
         "Operand type clash: varbinary(max) is incompatible with text"},
        {"ntx", "abcd", std::nullopt, 206,
         "Operand type clash: varbinary(max) is incompatible with ntext"},
    };
    for (const auto& test : cases) {
        const std::string column = test.column;
        // Clears what an earlier case left in the column, so that after a refused write the final
        // check finds NULL, the same nullopt that marks the refusal.
        c.exec("UPDATE t SET " + column + " = NULL WHERE k = 1");
        PreparedUpdate u(c, "UPDATE t SET " + column + " = ? WHERE k = ?");
        try {
            EXPECT_EQ(u.run(test.sent, 1), 1) << column;
            EXPECT_TRUE(test.stored) << column << ": no error";
        } catch (const Error& e) {
            EXPECT_FALSE(test.stored) << column << ": " << e.text;
            EXPECT_EQ(e.native, test.native) << column;
            EXPECT_EQ(e.text, test.text) << column;
        }
        EXPECT_EQ(c.query("SELECT " + column + " FROM t")[0][0], test.stored) << column;
    }
}

} // namespace
