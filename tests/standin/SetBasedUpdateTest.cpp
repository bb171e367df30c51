/*
 * Updates many rows with one statement by joining the target table to a list of keys and values,
 * and checks the bytes written, the row counts and the errors. Small helpers build the marker list
 * and the join, create a ten-row table and read its target column back; PairBatch binds the pairs
 * once and runs them batch after batch. Other tests send the join as literal SQL, add a hash of
 * the source text as a guard against changed rows, or go to the limit on parameters per call. Each
 * test reads the table or the row count afterwards, since a key without a row is no error.
 */
#include "OdbcClient.h"
#include "standin/TestServer.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using standin::TestServer;
using namespace testsupport::odbc;

using Bytes = std::optional<std::string>;

// "(?,?),(?,?),..." for `rows` rows of `columns` markers each.
std::string markers(int rows, int columns = 2) {
    // With one column the inner loop adds nothing, so markers(3, 1) gives \"(?),(?),(?)\". Zero
    // rows give an empty string, which is no valid VALUES list.
    std::string row = "(?";
    for (int c = 1; c < columns; ++c)
        row += ",?";
    row += ")";
    std::string out;
    for (int r = 0; r < rows; ++r)
        out += (r ? "," : "") + row;
    return out;
}

// One prepared statement of B (key, bytes) pairs as parameters 1..2B, integer keys and binary
// values, bound once and run for each batch (SQLPrepare, then SQLExecute).
class PairBatch {
  public:
    // All vectors get their final size here, before binding, because the driver keeps pointers to
    // their elements. Resizing one later, or a string in values_, could leave those pointers
    // dangling.
    PairBatch(const Connection& c, const std::string& sql, std::size_t rows)
        : s_(c), keys_(rows), values_(rows, std::string(64, '\0')), lengths_(rows) {
        s_.check(SQLPrepare(s_.handle(), sqlText(sql), SQL_NTS));
        for (std::size_t r = 0; r < rows; ++r) {
            // ODBC counts parameters from 1, so row 0 takes 1 and 2, and row 3 takes 7 and 8: the
            // key first, then its bytes.
            const auto n = static_cast<SQLUSMALLINT>(2 * r + 1);
            s_.check(SQLBindParameter(s_.handle(), n, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0,
                                      0, &keys_[r], 0, nullptr));
            s_.check(SQLBindParameter(s_.handle(), n + 1, SQL_PARAM_INPUT, SQL_C_BINARY,
                                      SQL_VARBINARY, values_[r].size(), 0, values_[r].data(),
                                      static_cast<SQLLEN>(values_[r].size()), &lengths_[r]));
        }
    }
    // The row count of the statement.
    SQLLEN run(const std::vector<std::pair<int, Bytes>>& batch) {
        // The batch must hold exactly as many pairs as the constructor's rows, since every marker
        // is sent on each execution and a missing pair would repeat the one from the run before.
        // Values may be at most 64 bytes, the size of each buffer.
        for (std::size_t r = 0; r < batch.size(); ++r) {
            keys_[r] = batch[r].first;
            const Bytes& v = batch[r].second;
            if (v)
                std::copy(v->begin(), v->end(), values_[r].begin());
            // The length tells the three kinds of value apart: a positive count for bytes, 0 for
            // an empty value, SQL_NULL_DATA for NULL. Old bytes past the length are not sent.
            lengths_[r] = v ? static_cast<SQLLEN>(v->size()) : SQL_NULL_DATA;
        }
        s_.check(SQLExecute(s_.handle()));
        SQLLEN count = -1;
        // The count belongs to the current result, so it is read before the loop below steps past
        // it and frees the statement for the next run.
        s_.check(SQLRowCount(s_.handle(), &count));
        while (SQL_SUCCEEDED(SQLMoreResults(s_.handle()))) {
        }
        return count;
    }
    Statement& statement() { return s_; }

  private:
    Statement s_;
    std::vector<SQLINTEGER> keys_;
    std::vector<std::string> values_;
    std::vector<SQLLEN> lengths_;
};

// Takes 2 * rows parameters, in the key-then-bytes order in which PairBatch binds them.
std::string joinUpdate(int rows) {
    return "UPDATE t SET t.[target] = v.[c] FROM [T] AS t JOIN (VALUES " + markers(rows) +
           ") AS v([k],[c]) ON t.[id] = v.[k]";
}

// Makes ids 1 to 10 with every target NULL, so a value found later was written by the test. The
// type of target can be narrowed to provoke truncation.
void tenRows(Connection& c, const std::string& target = "varbinary(max)") {
    c.exec("CREATE TABLE [T] ([id] int PRIMARY KEY, [src] nvarchar(max), [target] " + target +
           " NULL)");
    std::string insert = "INSERT INTO T (id, src) VALUES ";
    for (int k = 1; k <= 10; ++k)
        insert +=
            (k > 1 ? ", (" : "(") + std::to_string(k) + ", N'text " + std::to_string(k) + "')";
    c.exec(insert);
}

// Row i of the result is taken as id i + 1 by the callers; the query itself states no order.
std::vector<Bytes> targets(Connection& c) {
    std::vector<Bytes> out;
    for (auto& row : c.query("SELECT target FROM T"))
        out.push_back(row[0]);
    return out;
}

TEST(SetBasedUpdate, PreparedWritesEachKeysBytesAndCountsTheRowsItChanged) {
    TestServer db;
    Connection c(db.connectionString());
    tenRows(c);
    // Both runs below go through this one prepared statement, so the second also shows that
    // nothing of the first batch's values or lengths is carried over.
    PairBatch batch(c, joinUpdate(4), 4);
    // Zero bytes at both ends show that the value is carried by its length and not cut at a
    // terminator.
    const std::string zeros("\x00\xff\x00", 3);
    EXPECT_EQ(batch.run({{2, std::string("ab")}, {5, zeros}, {99, std::string("x")}, {7, ""}}), 3)
        << "key 99 is no row";
    // Keys 9, 3 and 10 make three rows. Writing NULL over NULL in row 9 still counts as a change,
    // and of the two values for key 3 the first is kept, as the expected list shows.
    EXPECT_EQ(batch.run({{9, std::nullopt},
                         {3, std::string("c")},
                         {3, std::string("d")},
                         {10, std::string("e")}}),
              3)
        << "a row joined twice is changed once";
    // Listed by id from 1 to 10. Id 7 holds an empty value, which must not turn into NULL, while
    // id 9 holds the NULL that was written to it.
    const std::vector<Bytes> expected = {std::nullopt, "ab", "c",          std::nullopt, zeros,
                                         std::nullopt, "",   std::nullopt, std::nullopt, "e"};
    EXPECT_EQ(targets(c), expected);

    // FreeTDS prepares with the 2B parameters declared and executes by handle.
    std::vector<std::string> procedures;
    // Plain batches have no procedure name and are left out, so the last entry is the latest call
    // made for the prepared statement.
    for (const auto& r : db.server().requests())
        if (!r.procedure.empty())
            procedures.push_back(r.procedure);
    ASSERT_FALSE(procedures.empty());
    EXPECT_EQ(procedures.back(), "sp_execute");
}

// The forms SQL Server accepts for the same join, as plain batches; the last joins another table
// (the server's own rate for precomputed bytes).
TEST(SetBasedUpdate, EveryFormOfTheJoinAsABatch) {
    // The forms differ in how the target is named, by alias or by table, and in which side of the
    // join comes first. The fourth uses bare column names, which works because id exists only in
    // T, and k and c only in v.
    const char* forms[] = {
        "UPDATE t SET t.[target] = v.[c] FROM [T] AS t JOIN (VALUES (2, 0x0102), (4, 0x04)) AS "
        "v([k],[c]) ON t.[id] = v.[k]",
        "UPDATE [T] SET [target] = v.[c] FROM [T] INNER JOIN (VALUES (2, 0x0102), (4, 0x04)) AS "
        "v([k],[c]) ON [T].[id] = v.[k]",
        "UPDATE t SET target = v.c FROM (VALUES (2, 0x0102), (4, 0x04)) v(k, c) JOIN dbo.T t ON "
        "v.k = t.id",
        "UPDATE T SET target = c FROM T JOIN (VALUES (2, 0x0102), (4, 0x04), (77, 0x77)) AS v(k, "
        "c) ON id = k WHERE id > 1",
        "UPDATE t SET t.target = s.c FROM T AS t JOIN S AS s ON t.id = s.k",
    };
    for (const char* form : forms) {
        // A new server for each form, so that rows written by one form cannot make the next one
        // pass.
        TestServer db;
        Connection c(db.connectionString());
        tenRows(c);
        c.exec("CREATE TABLE S (k int PRIMARY KEY, c varbinary(max))");
        // Key 77 has no partner among ids 1 to 10, so the join drops it and the count stays at 2.
        c.exec("INSERT INTO S VALUES (2, 0x0102), (4, 0x04), (77, 0x77)");
        Statement s(c);
        s.check(SQLExecDirect(s.handle(), sqlText(form), SQL_NTS));
        SQLLEN count = -1;
        s.check(SQLRowCount(s.handle(), &count));
        EXPECT_EQ(count, 2) << form;
        // Index 1 is id 2 and index 3 is id 4; index 0 stands for a row the join must leave alone.
        const auto t = targets(c);
        EXPECT_EQ(t[1], Bytes(std::string("\x01\x02"))) << form;
        EXPECT_EQ(t[3], Bytes(std::string("\x04"))) << form;
        EXPECT_EQ(t[0], std::nullopt) << form;
    }
}

// A text key joins as SQL Server's case-insensitive collation compares; the guard in the join
// (the source's hash as it was read) leaves a row alone whose source changed since.
TEST(SetBasedUpdate, TextKeysAndAGuardOnTheSourcesHash) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec("CREATE TABLE T (name nvarchar(20) PRIMARY KEY, src nvarchar(max), target "
           "varbinary(max) NULL)");
    c.exec("INSERT INTO T (name, src) VALUES (N'Alpha', N'one'), (N'beta', N'two'), (N'Gamma', "
           "N'three')");
    // The server computes the hash, over an N'' literal so that it covers the same UTF-16 bytes as
    // the nvarchar column. The text is pasted in unescaped and must contain no quote.
    const auto hash = [&](const std::string& text) {
        return *c.query("SELECT HASHBYTES('SHA2_256', N'" + text + "')")[0][0];
    };
    ASSERT_EQ(hash("one").size(), 32u);
    // Writes bytes as a T-SQL binary literal, for example the bytes 01 AF as 0x01AF. The loop
    // variable is unsigned because a negative char would index outside the digit string.
    auto hex = [](const std::string& bytes) {
        std::string out = "0x";
        for (unsigned char b : bytes)
            out += "0123456789ABCDEF"[b >> 4], out += "0123456789ABCDEF"[b & 15];
        return out;
    };
    Statement s(c);
    // 'ALPHA' finds Alpha because case is ignored, and 'beta ' finds beta because trailing spaces
    // do not count in the comparison. 'gamma' finds its row too, but the hash of \"stale\" is not
    // that of \"three\", so only two rows change.
    const std::string update =
        "UPDATE t SET t.target = v.c FROM T AS t JOIN (VALUES (N'ALPHA', 0x01, " +
        hex(hash("one")) + "), (N'beta ', 0x02, " + hex(hash("two")) + "), (N'gamma', 0x03, " +
        hex(hash("stale")) +
        ")) AS v(k, c, h) ON t.name = v.k AND HASHBYTES('SHA2_256', t.src) = v.h";
    s.check(SQLExecDirect(s.handle(), sqlText(update), SQL_NTS));
    SQLLEN count = -1;
    s.check(SQLRowCount(s.handle(), &count));
    EXPECT_EQ(count, 2);
    const auto rows = c.query("SELECT target FROM T");
    EXPECT_EQ(rows[0][0], Bytes("\x01"));
    EXPECT_EQ(rows[1][0], Bytes("\x02"));
    EXPECT_EQ(rows[2][0], std::nullopt) << "its source is not the one hashed";
}

// The guard of one row: the SELECT hands out the source's hash as the server computes it, and an
// UPDATE by key and that hash writes only while the row still holds that source.
TEST(SetBasedUpdate, APlainUpdateGuardedByTheHashTheSelectGave) {
    TestServer db;
    Connection c(db.connectionString());
    c.exec("CREATE TABLE T (id int PRIMARY KEY, src nvarchar(max), target varbinary(max) NULL)");
    c.exec("INSERT INTO T (id, src) VALUES (1, N'one'), (2, N'two'), (3, NULL)");
    // The hashes are read before any change and used further down, as a client would that reads
    // rows, works on them and writes back later.
    const auto read = c.query("SELECT id, src, HASHBYTES('SHA2_256', src) FROM T");
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0][2], c.query("SELECT HASHBYTES('SHA2_256', N'one')")[0][0]);
    EXPECT_EQ(read[0][2]->size(), 32u);
    EXPECT_EQ(read[2][2], std::nullopt) << "the hash of NULL is NULL";
    auto hex = [](const std::string& bytes) {
        std::string out = "0x";
        for (unsigned char b : bytes)
            out += "0123456789ABCDEF"[b >> 4], out += "0123456789ABCDEF"[b & 15];
        return out;
    };
    // Returns 1 when the row still has the hashed source and 0 when it does not. A failed guard
    // raises no error, so the row count is the only sign that nothing was written. A row with a
    // NULL source can never match, because comparing with NULL is not true.
    const auto guarded = [&](int id, const std::string& hash) {
        Statement s(c);
        const std::string update = "UPDATE T SET target = 0x01 WHERE id = " + std::to_string(id) +
                                   " AND HASHBYTES('SHA2_256', src) = " + hex(hash);
        s.check(SQLExecDirect(s.handle(), sqlText(update), SQL_NTS));
        SQLLEN count = -1;
        s.check(SQLRowCount(s.handle(), &count));
        return count;
    };
    EXPECT_EQ(guarded(1, *read[0][2]), 1);
    // Changes the source between reading its hash and the guarded write; the key still matches, so
    // only the hash can stop the update.
    c.exec("UPDATE T SET src = N'changed' WHERE id = 2");
    EXPECT_EQ(guarded(2, *read[1][2]), 0) << "its source is not the one hashed";
    const auto rows = c.query("SELECT target FROM T");
    EXPECT_EQ(rows[0][0], Bytes("\x01"));
    EXPECT_EQ(rows[1][0], std::nullopt);
}

// One value too long for the target fails the whole statement: no row of it is written.
TEST(SetBasedUpdate, AValueThatDoesNotFitWritesNoRowOfTheStatement) {
    TestServer db;
    Connection c(db.connectionString());
    // The column takes 4 bytes: \"ok\" has 2, \"fits\" exactly 4, and \"too long\" has 8.
    tenRows(c, "varbinary(4)");
    PairBatch batch(c, joinUpdate(3), 3);
    try {
        // The long value sits between two that fit, so the check below would notice a row written
        // either before or after the failure.
        batch.run({{1, std::string("ok")}, {2, std::string("too long")}, {3, std::string("ok")}});
        FAIL() << "the long value was written";
    } catch (const Error& e) {
        EXPECT_EQ(e.native, 8152);
        EXPECT_EQ(e.text, "String or binary data would be truncated.");
    }
    EXPECT_EQ(targets(c), std::vector<Bytes>(10, std::nullopt));
    // The same prepared statement works again after the error, and all three rows count, the one
    // set to NULL included.
    EXPECT_EQ(batch.run({{1, std::string("ok")}, {2, std::string("fits")}, {3, std::nullopt}}), 3);
}

TEST(SetBasedUpdate, NamesThatDoNotResolveAreRefusedAsSqlServerDoes) {
    TestServer db;
    Connection c(db.connectionString());
    tenRows(c);
    // In the first case v also names a column id, so the bare id could be either one. In the
    // second, x is no table of the statement, while in the third v is known but has no such
    // column; the two get different errors. The fourth gives three values for the two names k and
    // c.
    const struct {
        const char* sql;
        SQLINTEGER native;
        const char* text;
    } cases[] = {
        {"UPDATE t SET target = v.c FROM T AS t JOIN (VALUES (1, 0x01)) AS v(id, c) ON id = v.id",
         209, "Ambiguous column name 'id'."},
        {"UPDATE t SET target = v.c FROM T AS t JOIN (VALUES (1, 0x01)) AS v(k, c) ON x.id = v.k",
         4104, "The multi-part identifier \"x.id\" could not be bound."},
        {"UPDATE t SET target = v.c FROM T AS t JOIN (VALUES (1, 0x01)) AS v(k, c) ON t.id = "
         "v.nope",
         207, "Invalid column name 'nope'."},
        {"UPDATE t SET target = v.c FROM T AS t JOIN (VALUES (1, 0x01, 2)) AS v(k, c) ON t.id = "
         "v.k",
         8158, "'v' has more columns than were specified in the column list."},
    };
    for (const auto& test : cases) {
        try {
            c.exec(test.sql);
            ADD_FAILURE() << test.sql << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.native, test.native) << test.sql;
            EXPECT_EQ(e.text, test.text) << test.sql;
        }
    }
}

// SQL Server takes at most 2,100 parameters in one procedure call, its own among them:
// sp_executesql's statement and declaration (SQLExecDirect), sp_prepexec's handle, declaration
// and statement (the first SQLExecute of a prepared statement; the next ones are sp_execute with
// the handle only).
TEST(ParameterLimit, ACallOf2100ParametersPassesAnd2101AreRefused) {
    TestServer db;
    Connection c(db.connectionString());
    tenRows(c);
    // Direct execution adds 2 parameters of its own: 2098 + 2 = 2100 passes, 2099 + 2 = 2101 is
    // refused. The first prepared execution adds 3: 2097 + 3 = 2100 passes, 2098 + 3 = 2101 is
    // refused. So 2098 markers pass one way and fail the other.
    const struct {
        int markers;
        bool prepared; // SQLPrepare + SQLExecute, else SQLExecDirect
        bool refused;
    } cases[] = {
        {2098, false, false}, {2099, false, true}, {2097, true, false}, {2098, true, true}};
    for (const auto& test : cases) {
        // The value written is a constant and each row of the list is a lone key, so the number of
        // markers can be set one by one, odd counts included.
        const std::string sql = "UPDATE t SET t.target = 0x01 FROM T AS t JOIN (VALUES " +
                                markers(test.markers, 1) + ") AS v(k) ON t.id = v.k";
        Statement s(c);
        std::vector<SQLINTEGER> keys(static_cast<std::size_t>(test.markers));
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // The keys run through 0 to 19 again and again. Ids 1 to 10 each match many times but
            // are changed once, and the other keys match no row, which gives the count of 10 for
            // any number of markers.
            keys[i] = static_cast<SQLINTEGER>(i % 20);
            s.check(SQLBindParameter(s.handle(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                     SQL_C_SLONG, SQL_INTEGER, 0, 0, &keys[i], 0, nullptr));
        }
        const std::string what = std::to_string(test.markers) +
                                 (test.prepared ? " prepared" : " direct") + " parameters";
        try {
            if (test.prepared) {
                s.check(SQLPrepare(s.handle(), sqlText(sql), SQL_NTS));
                s.check(SQLExecute(s.handle()));
                // The second execution sends the handle in place of the statement text and must
                // succeed as well; the row count read below is the one it leaves. In the refused
                // case the first execution has already thrown.
                s.check(SQLExecute(s.handle()));
            } else {
                s.check(SQLExecDirect(s.handle(), sqlText(sql), SQL_NTS));
            }
            SQLLEN count = -1;
            s.check(SQLRowCount(s.handle(), &count));
            EXPECT_FALSE(test.refused) << what;
            EXPECT_EQ(count, 10) << what;
        } catch (const Error& e) {
            // Also catches a refusal in a case that should pass, and then reports the server's
            // text along with the case.
            EXPECT_TRUE(test.refused) << what << ": " << e.text;
            EXPECT_EQ(e.native, 8003) << what;
            EXPECT_EQ(e.text, "The incoming request has too many parameters. The server supports "
                              "a maximum of 2100 parameters. Reduce the number of parameters and "
                              "resend the request.")
                << what;
        }
    }
}

} // namespace
