// A session given up while rows are on their way (Stop, then no answer even to the cancel): one
// UPDATE a row, as the window writes, and batches, as the command writes, name the same way the
// rows the server may still write, and keep every row before them written.
#include "DataLogin.h"
#include "OdbcClient.h"
#include "Relay.h"
#include "RunOverStandIn.h"
#include "convert/AnsiCodePage.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "data/ServerWait.h"
#include "data/Statement.h"
#include "run/BatchedRun.h"
#include "standin/TestServer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using namespace quillmark;

namespace {

constexpr int kRows = 300;

// Asks for the cancel once the server holds an UPDATE unanswered, and makes the link silent first,
// so that the cancel never reaches the server.
class StopAtTheStall final : public data::ServerWait {
  public:
    StopAtTheStall(standin::Server& server, std::atomic<bool>& silent)
        : server_(server), silent_(silent) {}
    void waitSome() override { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }
    void wake() noexcept override {}
    bool cancelRequested() override {
        if (server_.stalledRequests() > 0)
            silent_ = true;
        return silent_;
    }

  private:
    standin::Server& server_;
    std::atomic<bool>& silent_;
};

struct GivenUpCase {
    const char* name;
    std::size_t batch;
    int stallAtUpdate; // UPDATEs answered before the one held
    int firstInDoubt, lastInDoubt;
};

class RunGivenUp : public testing::TestWithParam<GivenUpCase> {};

TEST_P(RunGivenUp, NamesTheRowsInFlightAndKeepsTheRowsBefore) {
    const GivenUpCase& c = GetParam();
    standin::TestServer db;
    testsupport::odbc::Connection seed{db.connectionString()};
    seed.exec("CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max))");
    for (int id = 1; id <= kRows; ++id)
        seed.exec("INSERT INTO t (id, src) VALUES (" + std::to_string(id) + ", N'ab')");

    std::atomic<bool> silent{false};
    testsupport::Relay relay(db.port(), [&silent] {
        return testsupport::LinkHooks{
            .toServer =
                [&silent](std::string_view chunk) {
                    return silent ? testsupport::Verdict{0, testsupport::Verdict::Then::hold}
                                  : testsupport::Verdict{chunk.size()};
                },
            .toClient = {}};
    });
    data::Connection connection;
    testsupport::setLogin(connection, relay.serverName(), standin::TestServer::kDatabase,
                          standin::TestServer::kLogin, standin::TestServer::kPassword);
    data::Query query(connection);
    data::Statement update(connection);
    connection.connect();
    db.server().setStallAtUpdate(c.stallAtUpdate);

    run::BatchedRunOptions options;
    options.batch = c.batch;
    run::BatchedRunReport report;
    testsupport::Counting progress;
    std::string failure;
    {
        StopAtTheStall wait(db.server(), silent);
        data::WaitingOnServer waiting(wait);
        try {
            run::convertRows(connection, query, update, {u"t", u"id", u"src", u"dst"},
                             convert::systemAnsiCodePage(), options, progress, report);
        } catch (const data::ServerDidNotAnswer& e) {
            failure = e.what();
        }
    }
    db.server().setStallAtUpdate(-1);
    relay.cut();

    const std::string first = std::to_string(c.firstInDoubt);
    const std::string last = std::to_string(c.lastInDoubt);
    EXPECT_EQ(failure, c.firstInDoubt == c.lastInDoubt
                           ? data::ServerDidNotAnswer(first).what()
                           : data::ServerDidNotAnswer(first, last).what());
    EXPECT_EQ(report.inDoubt.rows, static_cast<std::uint64_t>(c.lastInDoubt - c.firstInDoubt + 1));
    EXPECT_EQ(report.inDoubt.firstKey.shown(), first);
    EXPECT_EQ(report.inDoubt.lastKey.shown(), last);
    EXPECT_EQ(report.written, static_cast<std::uint64_t>(c.firstInDoubt - 1));
    // Every row before those in doubt is written, none after them.
    std::uint64_t written = 0;
    for (const auto& row : seed.query("SELECT id, dst FROM t ORDER BY id")) {
        if (!row[1])
            continue;
        ++written;
        std::int32_t id = 0; // as the driver gives an int column: four bytes
        ASSERT_EQ(row[0]->size(), sizeof id);
        std::memcpy(&id, row[0]->data(), sizeof id);
        EXPECT_EQ(static_cast<std::uint64_t>(id), written);
    }
    EXPECT_GE(written, report.written);
    EXPECT_LE(written, report.written + report.inDoubt.rows);
}

INSTANTIATE_TEST_SUITE_P(RunGivenUp, RunGivenUp,
                         testing::Values(GivenUpCase{"OneUpdateARow", 1, 4, 5, 5},
                                         GivenUpCase{"Batches", 100, 1, 101, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
