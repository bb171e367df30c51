// A value too long for a block's buffer is read again by its key while another session deletes
// and adds rows between the block's fetch and that read: the cursor's place never moves, so no row
// is skipped or read twice, and a row that is gone when it is read again is told. The stand-in's
// cursor is dynamic, as SQL Server's: it sees the rows as they are at each fetch.
#include "BlockFetchTables.h"
#include "DataLogin.h"
#include "data/Connection.h"
#include "data/DataError.h"
#include "data/Query.h"
#include "run/Statements.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace testsupport;
using quillmark::data::Connection;
using quillmark::data::DataError;
using quillmark::data::Query;

namespace {

constexpr int kBlock = 64;          // rows per block fetch
constexpr std::size_t kLong = 8200; // bytes: more than a block keeps of a value

class RowByKey : public BlockFetchTables {
  protected:
    Connection connection;
    Query query{connection};

    void SetUp() override {
        setLogin(connection, server.serverName(), kDatabase, kLogin, kPassword);
    }

    void open(const std::string& table) {
        const quillmark::run::TableNames names{u16(table), u"id", u"src", u"dst"};
        query.setSql(quillmark::run::selectSql(names), quillmark::run::rowByKeySql(names));
        connection.connect();
        query.open();
    }
    void insert(const std::string& table, const std::string& id, const Bytes& source) {
        sql.execWith("INSERT INTO " + table + " (id, src) VALUES (" + id + ", ?)",
                     {std::optional<Bytes>(source)});
    }
};

// A long value at every position of a block, one block after the other; after each row another
// session deletes the row read before it and, for a while, adds one at the end. Every row is read
// once, in order, whole; the rows added are read too.
TEST_F(RowByKey, NoRowIsSkippedOrReadTwiceWhileOthersDeleteAndAdd) {
    constexpr int rows = kBlock * kBlock + 10;
    sql.exec("CREATE TABLE t (id int NOT NULL, src varbinary(max) NULL, dst varbinary(max) NULL)");
    std::map<int, Bytes> expected;
    for (int id = 1; id <= rows; ++id) {
        const int block = (id - 1) / kBlock, position = (id - 1) % kBlock;
        expected[id] = sourceBytes(position == block % kBlock ? kLong : 20 + id % 9, id);
        insert("t", std::to_string(id), expected[id]);
    }
    open("t");
    std::vector<int> read;
    int added = rows;
    quillmark::text::ByteBuffer value;
    for (; !query.eof(); query.next()) {
        const int key = query.field(0).asInteger();
        if (!read.empty())
            sql.exec("DELETE FROM t WHERE id = " + std::to_string(read.back()));
        if (read.size() % 16 == 0 && added < rows + 100) {
            ++added;
            expected[added] = sourceBytes(kLong, added);
            insert("t", std::to_string(added), expected[added]);
        }
        query.field(1).asBlob().saveToStream(value);
        ASSERT_EQ(Bytes(value.data(), value.data() + value.size()), expected[key]) << "row " << key;
        read.push_back(key);
    }
    std::vector<int> all;
    for (int id = 1; id <= added; ++id)
        all.push_back(id);
    EXPECT_EQ(read, all);
}

// A long row deleted after its block was fetched is gone when it is read again by its key.
TEST_F(RowByKey, ARowDeletedBeforeItIsReadAgainIsTold) {
    makeTable("t", {{3, sourceBytes(kLong, 3)}});
    open("t");
    EXPECT_EQ(query.field(0).asInteger(), 1);
    sql.exec("DELETE FROM t WHERE id = 3");
    query.next();
    query.next();
    EXPECT_EQ(query.field(0).asInteger(), 3) << "the block still holds the row";
    try {
        quillmark::text::ByteBuffer value;
        query.field(1).asBlob().saveToStream(value);
        FAIL() << "read a deleted row";
    } catch (const DataError& e) {
        EXPECT_STREQ(e.what(), "A row of the table was deleted while it was being read; run the "
                               "conversion again");
    }
}

// A key held as text finds its row as that text: "0042" is not the row "42".
TEST_F(RowByKey, AKeyHeldAsTextFindsItsRowAsText) {
    sql.exec(
        "CREATE TABLE k (id nvarchar(20) NOT NULL, src varbinary(max) NULL, dst varbinary(max) "
        "NULL)");
    insert("k", "N'42'", sourceBytes(30, 1));
    insert("k", "N'0042'", sourceBytes(kLong, 2));
    open("k");
    std::vector<Bytes> values;
    quillmark::text::ByteBuffer value;
    for (; !query.eof(); query.next()) {
        EXPECT_EQ(query.field(0).asInteger(), 42);
        query.field(1).asBlob().saveToStream(value);
        values.emplace_back(value.data(), value.data() + value.size());
    }
    EXPECT_EQ(values, (std::vector<Bytes>{sourceBytes(30, 1), sourceBytes(kLong, 2)}));
}

} // namespace
