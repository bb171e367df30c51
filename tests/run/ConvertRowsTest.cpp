// The run's contract to whoever drives it, one row per UPDATE as the window runs it: the
// progress is asked before every row and told after every written one, and a stop asked for
// before the first row writes nothing.
#include "DataLogin.h"
#include "OdbcClient.h"
#include "convert/AnsiCodePage.h"
#include "data/Connection.h"
#include "data/DataError.h"
#include "run/BatchedRun.h"
#include "standin/TestServer.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quillmark;
using quillmark::convert::systemAnsiCodePage;

namespace {

// Stops once `stopAfter` rows are written; records what it was told.
class Recorder : public run::BatchProgress {
  public:
    explicit Recorder(int stopAfter) : stopAfter_(stopAfter) {}
    bool stopRequested() override {
        ++asked;
        return static_cast<int>(counts.size()) >= stopAfter_;
    }
    void advanced(const run::BatchedRunReport& report) override {
        const int count = static_cast<int>(report.written);
        if (counts.empty() ? count > 0 : count != counts.back()) {
            counts.push_back(count);
            rowWritten(count);
        }
    }
    virtual void rowWritten(int count) { static_cast<void>(count); }

    int asked = 0;
    std::vector<int> counts;

  private:
    int stopAfter_;
};

class ConvertRows : public testing::Test {
  protected:
    standin::TestServer db;
    testsupport::odbc::Connection seed{db.connectionString()};
    data::Connection connection;
    data::Query query{connection};
    data::Statement update{connection};
    const run::TableNames names{u"t", u"id", u"src", u"dst"};

    void SetUp() override {
        seed.exec(
            "CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
        for (int id = 1; id <= 100; ++id)
            seed.exec("INSERT INTO t (id, src) VALUES (" + std::to_string(id) +
                      (id == 50 ? ", NULL)" : ", N'ab')"));
        testsupport::setLogin(connection, db);
    }
    int convertRows(run::BatchProgress& progress) {
        run::BatchedRunReport report;
        run::convertRows(connection, query, update, names, systemAnsiCodePage(),
                         run::oneRowAtATime(), progress, report);
        return static_cast<int>(report.written);
    }
    int written() {
        int rows = 0;
        for (const auto& row : seed.query("SELECT dst FROM t"))
            rows += row[0].has_value() ? 1 : 0;
        return rows;
    }
};

} // namespace

TEST_F(ConvertRows, TellsEveryWrittenRowAndAsksBeforeEveryRow) {
    connection.connect();
    for (const int stopAfter : {0, 7, 1000}) {
        SCOPED_TRACE(stopAfter);
        seed.exec("UPDATE t SET dst = NULL");
        Recorder progress(stopAfter);
        const int count = convertRows(progress);
        const int expected = stopAfter < 99 ? stopAfter : 99; // the NULL row is skipped
        EXPECT_EQ(count, expected);
        EXPECT_EQ(written(), expected);
        ASSERT_EQ(static_cast<int>(progress.counts.size()), expected);
        for (int i = 0; i < expected; ++i)
            EXPECT_EQ(progress.counts[static_cast<std::size_t>(i)], i + 1);
        // Before every row reached, and once more where it stopped (unless the rows ran out).
        EXPECT_EQ(progress.asked, stopAfter < 99 ? stopAfter + 1 + (stopAfter >= 50) : 100);
    }
}

TEST_F(ConvertRows, NeedsAnOpenConnection) {
    Recorder progress(1000);
    EXPECT_THROW(convertRows(progress), data::UsageError);
    EXPECT_EQ(written(), 0);
}

// A row deleted after the read has taken it: its UPDATE changes nothing, so the window's count
// ("Processed N items...") does not count it.
TEST_F(ConvertRows, ARowGoneBeforeItsUpdateIsNotCounted) {
    class DeletesRowFive final : public Recorder {
      public:
        explicit DeletesRowFive(testsupport::odbc::Connection& seed)
            : Recorder(1000), seed_(seed) {}
        void rowWritten(int count) override {
            if (count == 1)
                seed_.exec("DELETE FROM t WHERE id = 5"); // already in the read's block
        }

      private:
        testsupport::odbc::Connection& seed_;
    };
    connection.connect();
    DeletesRowFive progress(seed);
    const int count = convertRows(progress);
    EXPECT_EQ(count, 98); // 100 rows, one NULL source, one gone
    EXPECT_EQ(written(), 98);
    ASSERT_EQ(progress.counts.size(), 98u);
    EXPECT_EQ(progress.counts.back(), 98);
}
