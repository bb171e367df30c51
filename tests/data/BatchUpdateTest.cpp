// The batched UPDATE through the real driver to the stand-in.
#include "data/BatchUpdate.h"

#include "DataLogin.h"
#include "OdbcClient.h"
#include "data/Cancel.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "standin/TestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace quillmark::data;

namespace {

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class Batch : public testing::Test {
  protected:
    standin::TestServer db;
    testsupport::odbc::Connection seed{db.connectionString()};
    Connection connection;
    std::optional<BatchUpdate> batch;

    void SetUp() override { testsupport::setLogin(connection, db); }
    void table(const std::string& target, int rows) {
        seed.exec("CREATE TABLE t (k int PRIMARY KEY, target " + target + " NULL)");
        for (int k = 1; k <= rows; ++k)
            seed.exec("INSERT INTO t VALUES (" + std::to_string(k) + ", 0x00)");
    }
    std::vector<std::optional<std::string>> targets() {
        std::vector<std::optional<std::string>> out;
        for (auto& row : seed.query("SELECT k, target FROM t"))
            out.push_back(row[1]);
        return out;
    }
    // A batch of `capacity` rows of `width` bytes each that writes t's target by key.
    BatchUpdate& targetWriter(std::size_t capacity, std::size_t width) {
        batch.emplace(connection, capacity, width);
        batch->setSql(u"UPDATE [t] SET [target] = ? WHERE [k] = ?");
        return *batch;
    }
};

} // namespace

// Full and partial batches, empty values (NULL), values of the buffer's full width and values of
// different lengths side by side each arrive as they were added, in one message per batch.
TEST_F(Batch, EveryRowArrivesWithItsOwnBytes) {
    table("varbinary(max)", 7);
    connection.connect();
    BatchUpdate& update = targetWriter(3, 16);
    const std::vector<std::string> values = {
        "a", "", std::string(16, 'w'), "bcd", std::string("\0\xff", 2), "e", ""};
    EXPECT_TRUE(update.fits(16));
    EXPECT_FALSE(update.fits(17));

    std::size_t written = 0;
    const auto before = db.server().requestMessages();
    for (std::size_t i = 0; i < values.size(); ++i) {
        update.add(bytes(values[i]), static_cast<std::int32_t>(i + 1));
        if (update.full() || i + 1 == values.size()) {
            const BatchOutcome outcome = update.execute();
            EXPECT_TRUE(outcome.failures.empty());
            EXPECT_FALSE(outcome.requestFailure);
            written += outcome.written;
            EXPECT_EQ(update.size(), 0u);
        }
    }
    EXPECT_EQ(written, values.size());
    // The preparation, then one message for each of the three batches.
    EXPECT_EQ(db.server().requestMessages() - before, 4u);
    const auto stored = targets();
    ASSERT_EQ(stored.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i].empty())
            EXPECT_EQ(stored[i], std::nullopt) << i;
        else
            EXPECT_EQ(stored[i], values[i]) << i;
    }
}

// A row the target refuses fails alone: its key and the server's message come back, every other
// row of the batch is written and counted. A batch of one row reports the same way.
TEST_F(Batch, ARefusedRowIsReportedWithItsKeyAndTheOthersAreWritten) {
    table("varbinary(4)", 6);
    connection.connect();
    BatchUpdate& update = targetWriter(5, 64);
    for (int k = 1; k <= 5; ++k)
        update.add(bytes(k == 3 ? "much too long" : "ok" + std::to_string(k)), k);
    BatchOutcome outcome = update.execute();
    EXPECT_EQ(outcome.written, 4u);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].index, 2u);
    EXPECT_EQ(outcome.failures[0].key, 3);
    EXPECT_EQ(outcome.failures[0].message,
              "String or binary data would be truncated.\r\nThe statement has been terminated.");
    EXPECT_FALSE(outcome.requestFailure);

    update.add(bytes("12345"), 6);
    outcome = update.execute();
    EXPECT_EQ(outcome.written, 0u);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].key, 6);
    EXPECT_FALSE(outcome.requestFailure);

    const auto stored = targets();
    EXPECT_EQ(stored[0], "ok1");
    EXPECT_EQ(stored[1], "ok2");
    EXPECT_EQ(stored[2], std::string(1, '\0'));
    EXPECT_EQ(stored[3], "ok4");
    EXPECT_EQ(stored[4], "ok5");
    EXPECT_EQ(stored[5], std::string(1, '\0'));
}

// A request of one UPDATE a row that the server answers only in part, without an error: the rows
// answered are written and counted, the rest are told as in doubt (sent, their outcome unknown)
// and the request as failed; nothing the server never confirmed is taken for written. Where only
// the last row goes unanswered, the driver cannot tell; the rows changed, one fewer than the rows,
// have each row sent again alone, and all are written.
TEST_F(Batch, RowsTheServerNeverAnsweredAreInDoubtNotWritten) {
    table("varbinary(max)", 6);
    connection.connect();
    BatchUpdate& update = targetWriter(6, 16);
    auto send = [&] {
        for (int k = 1; k <= 6; ++k)
            update.add(bytes("v" + std::to_string(k)), k);
        return update.execute();
    };
    ASSERT_EQ(send().written, 6u); // prepared, and answered whole
    for (const int answered : {1, 4, 5}) {
        seed.exec("UPDATE t SET target = 0x00");
        db.server().setAnsweredCalls(answered);
        const BatchOutcome outcome = send();
        db.server().setAnsweredCalls(-1);
        const int written = answered == 5 ? 6 : answered;
        EXPECT_EQ(outcome.written, std::size_t(written)) << answered << " answered";
        EXPECT_TRUE(outcome.failures.empty()) << answered << " answered";
        EXPECT_EQ(outcome.inDoubt, std::size_t(6 - written)) << answered << " answered";
        if (written < 6) {
            EXPECT_EQ(outcome.inDoubtFrom, std::size_t(written)) << answered << " answered";
            EXPECT_EQ(outcome.firstKeyInDoubt, written + 1) << answered << " answered";
            EXPECT_EQ(outcome.lastKeyInDoubt, 6) << answered << " answered";
        }
        EXPECT_EQ(outcome.requestFailure.has_value(), written < 6) << answered << " answered";
        const auto stored = targets();
        for (int k = 1; k <= 6; ++k)
            EXPECT_EQ(stored[k - 1], k <= written ? "v" + std::to_string(k) : std::string(1, '\0'))
                << "row " << k << ", " << answered << " answered";
    }
}

// The link lost inside a request of one UPDATE a row: the server runs the first three rows and
// drops the session at the fourth, before any answer went out. No row is counted, although the
// driver marks the row it stood at as done: every row of the request is in doubt, and the first
// three are in fact written.
TEST_F(Batch, ALinkLostInsideTheRequestCountsNoRowItDidNotAnswer) {
    table("varbinary(max)", 6);
    connection.connect();
    BatchUpdate& update = targetWriter(6, 16);
    db.server().setDropAfterUpdates(3);
    for (int k = 1; k <= 6; ++k)
        update.add(bytes("v" + std::to_string(k)), k);
    const BatchOutcome outcome = update.execute();
    db.server().setDropAfterUpdates(-1);
    EXPECT_EQ(outcome.written, 0u);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(outcome.inDoubtFrom, 0u);
    EXPECT_EQ(outcome.inDoubt, 6u);
    EXPECT_EQ(outcome.firstKeyInDoubt, 1);
    EXPECT_EQ(outcome.lastKeyInDoubt, 6);
    ASSERT_TRUE(outcome.requestFailure);
    EXPECT_THAT(outcome.requestFailure->what(),
                testing::StartsWith("The connection to the server was lost."));
    const auto stored = targets();
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(stored[k - 1], k <= 3 ? "v" + std::to_string(k) : std::string(1, '\0')) << k;
}

// A row the server accepts with an informational message (a trigger that PRINTs) is written like
// any other: counted, with no failure, and the rows after it too.
TEST_F(Batch, ARowAnsweredWithAnInformationalMessageIsWritten) {
    table("varbinary(max)", 5);
    connection.connect();
    BatchUpdate& update = targetWriter(5, 16);
    db.server().setInfoAtUpdate(2);
    for (int k = 1; k <= 5; ++k)
        update.add(bytes("v" + std::to_string(k)), k);
    const BatchOutcome outcome = update.execute();
    db.server().setInfoAtUpdate(-1);
    EXPECT_EQ(outcome.written, 5u);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_EQ(outcome.inDoubt, 0u);
    EXPECT_FALSE(outcome.requestFailure) << outcome.requestFailure->what();
    const auto stored = targets();
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(stored[k - 1], "v" + std::to_string(k)) << k;
}

// A wrong column: nothing is written and the server's words come back, for the request as a
// whole when the preparation fails, else for every row (the stand-in resolves names when it runs).
TEST_F(Batch, AStatementTheServerRefusesWritesNothing) {
    table("varbinary(max)", 2);
    connection.connect();
    BatchUpdate update(connection, 4, 8);
    update.setSql(u"UPDATE [t] SET [nosuch] = ? WHERE [k] = ?");
    update.add(bytes("x"), 1);
    update.add(bytes("y"), 2);
    const BatchOutcome outcome = update.execute();
    EXPECT_EQ(outcome.written, 0u);
    if (outcome.requestFailure) {
        EXPECT_STREQ(outcome.requestFailure->what(), "Invalid column name 'nosuch'.");
    } else {
        ASSERT_EQ(outcome.failures.size(), 2u);
        for (const auto& f : outcome.failures)
            EXPECT_EQ(f.message, "Invalid column name 'nosuch'.");
    }
}

// While a plain result set holds the main session (an engine without server cursors), the batch
// goes to the second session.
TEST_F(Batch, RunsBesideAPlainResultSet) {
    db.server().setRefuseCursors(true);
    seed.exec("CREATE TABLE t (k int PRIMARY KEY, target varbinary(max) NULL)");
    for (int k = 1; k <= 40; ++k)
        seed.exec("INSERT INTO t VALUES (" + std::to_string(k) + ", NULL)");
    connection.connect();
    Query query(connection);
    query.setSql(u"SELECT [k], [target] FROM [t]");
    query.open();
    BatchUpdate& update = targetWriter(10, 8);
    std::size_t written = 0;
    for (; !query.eof(); query.next()) {
        update.add(bytes("r"), query.field(0).asInteger());
        if (update.full())
            written += update.execute().written;
    }
    written += update.execute().written;
    EXPECT_EQ(written, 40u);
    for (const auto& v : targets())
        EXPECT_EQ(v, "r");
}

// A second Ctrl+C must not wait for a slow server: the batch in flight is cancelled from another
// thread and comes back as a failed request, nothing counted as written and every row of it in
// doubt (FreeTDS marks the row it stood at as done all the same).
TEST_F(Batch, AStatementInFlightIsCancelledFromAnotherThread) {
    table("varbinary(max)", 3);
    connection.connect();
    BatchUpdate& update = targetWriter(3, 8);
    for (int k = 1; k <= 3; ++k)
        update.add(bytes("c"), k);
    db.server().setResponseDelay(std::chrono::seconds(30));
    std::thread canceller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancelStatementsInFlight();
    });
    const BatchOutcome outcome = update.execute();
    canceller.join();
    db.server().setResponseDelay(std::chrono::milliseconds(0));
    EXPECT_EQ(outcome.written, 0u);
    ASSERT_TRUE(outcome.requestFailure);
    EXPECT_EQ(outcome.requestFailure->sqlState(), "HY008");
    EXPECT_EQ(outcome.inDoubt, 3u);
    EXPECT_EQ(outcome.inDoubtFrom, 0u);
    EXPECT_EQ(outcome.firstKeyInDoubt, 1);
    EXPECT_EQ(outcome.lastKeyInDoubt, 3);
}

// A key the table no longer has changes no row: where the server's count for the batch is not one
// row per row done, each row's own count tells which; a key that names two rows counts once. (A
// key of two rows beside one of none gives the batch its right total: that is not told apart.)
TEST_F(Batch, AKeyThatMatchesNoRowIsNotCountedAsWritten) {
    seed.exec("CREATE TABLE t (k int, target varbinary(max) NULL)");
    for (const int k : {1, 2, 2, 3, 5})
        seed.exec("INSERT INTO t VALUES (" + std::to_string(k) + ", NULL)");
    connection.connect();
    BatchUpdate& update = targetWriter(5, 8);
    const struct {
        std::vector<int> keys;
        std::size_t written;
        std::vector<int> unmatched;
    } cases[] = {
        {{1, 3, 5}, 3, {}},        // one row each: the batch's count says it all
        {{1, 4, 5, 6}, 2, {4, 6}}, // fewer rows changed than rows done
        {{1, 2, 3}, 3, {}},        // more: key 2 names two rows
        {{2, 4, 6}, 1, {4, 6}},    // fewer again, with a key of two rows among them
    };
    for (const auto& c : cases) {
        for (const int k : c.keys)
            update.add(bytes("w"), k);
        const BatchOutcome outcome = update.execute();
        EXPECT_EQ(outcome.written, c.written) << c.keys.size();
        std::vector<int> unmatched;
        for (const auto& u : outcome.unmatched)
            unmatched.push_back(u.key.value);
        EXPECT_EQ(unmatched, c.unmatched) << c.keys.size();
        EXPECT_TRUE(outcome.failures.empty());
        EXPECT_FALSE(outcome.requestFailure);
    }
}
