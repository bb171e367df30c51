// A journalled run stopped at each step where a user or the link can stop it (Ctrl+C, SIGTERM, a
// killed process, a cut link), on both ways of reading (a server cursor, and a plain result set
// beside a second session where the engine has no cursors), with one and four key ranges; then the
// same command again with the same journal. The stop is placed by the stand-in's stalls and by a
// relay that holds a session at its n-th COMMIT. What each key received is told by a mark: after
// the first run every target written is overwritten with a byte no conversion gives, so that after
// the second run a key holds the mark (written by the first run only), the conversion (by the
// second only, or by both when it still held a target after the first) or nothing.
#include "ChildProcess.h"
#include "CommitGate.h"
#include "Hex.h"
#include "JournalFile.h"
#include "OdbcClient.h"
#include "RowLock.h"
#include "Utf16Le.h"
#include "standin/Server.h"
#include "standin/TestServer.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <thread>

namespace {

using clitest::ChildProcess;
using clitest::CommitGate;
using clitest::Finished;
using standin::TestServer;

const std::string kProgram = QUILLMARK_RUN;
const std::string kPasswordVariable = std::string("QUILLMARK_PASSWORD=") + TestServer::kPassword;
constexpr int kBatch = 50;
// The table's rows: 2000, or QUILLMARK_RESUME_ROWS (a multiple of 200) for the long version that
// bench/cli/resume_table.sh runs.
const int kRows = [] {
    const char* rows = std::getenv("QUILLMARK_RESUME_ROWS");
    return rows ? std::atoi(rows) : 2000;
}();
const std::string kMark(1, '\x01');
// How long an event may take before the test gives up on it.
constexpr std::chrono::seconds kLimit{120};

// What code page 1252 makes of row `id`'s source "row <id> éĀ€": é and € are held, Ā becomes A by
// best fit.
std::string expectedBytes(int id) {
    return "row " + std::to_string(id) + " \xE9\x41\x80";
}

std::optional<long long> jsonNumber(const std::string& json, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + name + "\":(-?[0-9]+)")))
        return std::nullopt;
    return std::stoll(m[1]);
}

template <typename Ready> bool waitUntil(Ready ready, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > until)
            return ready();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Where the first run is stopped, and how.
enum class Where {
    counting,       // the count (or the key bounds) waits on another session's lock
    stalledUpdate,  // the n-th batch's UPDATE of every range waits (0: the first)
    betweenBatches, // every range's request after its n-th COMMIT was answered is held
    commitAnswered, // every range's n-th COMMIT is done on the server, its answer held
};
enum class How { ctrlC, ctrlCTwice, sigterm, sigkill, cut };

struct Point {
    const char* name;
    Where where;
    int n; // the batch or the COMMIT; -1: the last batch of each range
    How how;
    int status;          // the first run's exit status
    int confirmedPerJob; // rows of each range the first run confirmed; -1: not fixed
    int inDoubtPerJob;   // rows of each range committed while the run could not know it
};

const Point kPoints[] = {
    {"CtrlCWhileCounting", Where::counting, 0, How::ctrlC, 130, 0, 0},
    {"SigtermInTheFirstBatch", Where::stalledUpdate, 0, How::sigterm, 143, kBatch, 0},
    {"KilledInTheFirstBatch", Where::stalledUpdate, 0, How::sigkill, 128 + SIGKILL, 0, 0},
    {"LinkCutInABatch", Where::stalledUpdate, 2, How::cut, 1, 2 * kBatch, 0},
    {"CtrlCTwiceInABatch", Where::stalledUpdate, 2, How::ctrlCTwice, 130, 2 * kBatch, 0},
    {"SigtermBetweenBatches", Where::betweenBatches, 2, How::sigterm, 143, -1, 0},
    {"KilledBetweenBatches", Where::betweenBatches, 2, How::sigkill, 128 + SIGKILL, 2 * kBatch, 0},
    {"SigtermDuringTheCommit", Where::commitAnswered, 3, How::sigterm, 143, 3 * kBatch, 0},
    {"LinkCutDuringTheCommit", Where::commitAnswered, 3, How::cut, 1, 2 * kBatch, kBatch},
    {"KilledInTheLastBatch", Where::stalledUpdate, -1, How::sigkill, 128 + SIGKILL, -2, 0},
};

struct Case {
    Point point;
    bool cursor; // a server cursor, or a plain result set beside a second session
    int jobs;
};

// The case as ctest lists it.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.point.name << (c.cursor ? ", server cursor" : ", two sessions") << ", --jobs "
         << c.jobs;
}

class Resume : public testing::TestWithParam<Case> {
  protected:
    TestServer db;
    testsupport::odbc::Connection sql{db.connectionString()};
    CommitGate gate{db.port()};
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quillmark-resume-" + std::to_string(::getpid()));
    std::filesystem::path journal = folder / "run.journal";

    void SetUp() override {
        std::filesystem::create_directories(folder);
        sql.exec("SET TEXTSIZE 2147483647");
        sql.exec("CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, "
                 "dst varbinary(max) NULL)");
        for (int first = 1; first <= kRows; first += 100) {
            std::string insert = "INSERT INTO t (id, src) VALUES ";
            for (int id = first; id < first + 100; ++id) {
                const std::string digits = std::to_string(id);
                const std::u16string source =
                    u"row " + std::u16string(digits.begin(), digits.end()) + u" \u00e9\u0100\u20ac";
                insert += (id > first ? ", (" : "(") + digits + ", CONVERT(nvarchar(max), 0x" +
                          testsupport::hex(testsupport::utf16le(source)) + "))";
            }
            sql.exec(insert);
        }
        db.server().setRefuseCursors(!GetParam().cursor);
    }
    void TearDown() override {
        db.server().setStallAtUpdate(-1);
        std::filesystem::remove_all(folder);
    }

    std::vector<std::string> args() const {
        return {"--server",       gate.serverName(),
                "--database",     TestServer::kDatabase,
                "--login",        TestServer::kLogin,
                "--table",        "t",
                "--key",          "id",
                "--source",       "src",
                "--target",       "dst",
                "--code-page",    "1252",
                "--journal",      journal.string(),
                "--batch",        std::to_string(kBatch),
                "--jobs",         std::to_string(GetParam().jobs),
                "--rows-per-job", "1",
                "--json"};
    }

    // Every key's target, once no session of a run is left on the server (so that what a killed
    // one held is rolled back).
    std::map<int, std::optional<std::string>> targets() {
        EXPECT_TRUE(waitUntil([&] { return db.server().sessionCount() <= 1; }, kLimit))
            << "the runs' sessions did not end on the server within " << kLimit.count() << " s";
        std::map<int, std::optional<std::string>> all;
        for (const auto& row : sql.query("SELECT id, dst FROM t")) {
            std::int32_t id = 0;
            std::memcpy(&id, row.at(0)->data(), sizeof id);
            all[id] = row.at(1);
        }
        return all;
    }

    // The first run, stopped at the case's point. The stand-in's stall and the gate are off
    // again when it returns.
    Finished interruptedRun() {
        const Case& c = GetParam();
        const int batchesPerJob = kRows / c.jobs / kBatch;
        const int n = c.point.n < 0 ? batchesPerJob - 1 : c.point.n;
        std::optional<clitest::RowLock> lock;
        std::size_t requestsBefore = 0;
        switch (c.point.where) {
        case Where::counting:
            lock.emplace(db.connectionString(), "UPDATE t SET dst = 0x00 WHERE id = 1500");
            requestsBefore = db.server().requests().size();
            break;
        case Where::stalledUpdate:
            db.server().setStallAtUpdate(n);
            break;
        case Where::betweenBatches:
            gate.arm(CommitGate::Hold::nextRequest, n);
            break;
        case Where::commitAnswered:
            gate.arm(CommitGate::Hold::answer, n);
            break;
        }
        ChildProcess child(kProgram, args(), {kPasswordVariable}, clitest::Group::own);

        // The event the stop is placed at.
        switch (c.point.where) {
        case Where::counting:
            EXPECT_TRUE(waitUntil(
                [&] {
                    const auto requests = db.server().requests();
                    for (std::size_t i = requestsBefore; i < requests.size(); ++i)
                        if (requests[i].sql.find("COUNT_BIG") != std::string::npos)
                            return true;
                    return false;
                },
                kLimit))
                << "the count never reached the server";
            break;
        case Where::stalledUpdate:
            EXPECT_TRUE(waitUntil([&] { return db.server().stalledRequests() == c.jobs; }, kLimit))
                << "the UPDATE of batch " << n << " of each range was not stalled within "
                << kLimit.count() << " s";
            break;
        case Where::betweenBatches:
        case Where::commitAnswered:
            EXPECT_TRUE(gate.waitHeld(c.jobs, kLimit)) << "not every range reached its COMMIT " << n
                                                       << " within " << kLimit.count() << " s";
            break;
        }
        // The run has taken a first interrupt once it says so (up to a tenth of a second later).
        auto stopSeen = [&] {
            EXPECT_TRUE(waitUntil(
                [&] {
                    return child.errSoFar().find("Stopping after the batch in progress") !=
                           std::string::npos;
                },
                kLimit))
                << "the run did not tell it was stopping within " << kLimit.count() << " s:\n"
                << child.errSoFar();
        };
        auto goOn = [&] {
            db.server().setStallAtUpdate(-1);
            gate.open(testsupport::Verdict::Then::go);
        };
        switch (c.point.how) {
        case How::ctrlC:
            child.interruptGroup();
            break;
        case How::ctrlCTwice:
            child.interruptGroup();
            stopSeen();
            child.interruptGroup();
            break;
        case How::sigterm:
            child.signal(SIGTERM);
            stopSeen();
            goOn();
            break;
        case How::sigkill: {
            // The journal is written beside the batches: killed before it caught up, the run
            // would leave rows to write again.
            const long long recorded =
                static_cast<long long>(c.jobs) *
                (c.point.confirmedPerJob == -2 ? kRows / c.jobs - kBatch : c.point.confirmedPerJob);
            EXPECT_TRUE(waitUntil(
                [&] { return clitest::keysDone(clitest::fileText(journal), kRows) == recorded; },
                kLimit))
                << "the journal did not record the " << recorded << " rows confirmed:\n"
                << clitest::fileText(journal);
            child.signal(SIGKILL);
            break;
        }
        case How::cut:
            if (c.point.where == Where::commitAnswered)
                gate.open(testsupport::Verdict::Then::stop);
            else
                gate.cut();
            break;
        }
        const bool ended = waitUntil([&] { return child.ended(); }, kLimit);
        EXPECT_TRUE(ended) << "the first run did not end within " << kLimit.count()
                           << " s of its interruption";
        if (!ended)
            child.signal(SIGKILL);
        Finished f = child.wait();
        // Whatever a killed run left waiting on the server or in the gate ends with its link.
        db.server().setStallAtUpdate(-1);
        gate.open(testsupport::Verdict::Then::stop);
        gate.arm(CommitGate::Hold::nothing, 0);
        if (lock)
            lock->release();
        return f;
    }
};

TEST_P(Resume, EveryRowIsWrittenOnceWithTheRightBytes) {
    const Case& c = GetParam();
    const Finished first = interruptedRun();
    ASSERT_EQ(first.status, c.point.status) << first.err << first.out;

    // What the first run left: only converted targets, and the journal claims none it did not
    // write.
    std::set<int> writtenFirst;
    for (const auto& [id, dst] : targets())
        if (dst) {
            EXPECT_EQ(*dst, expectedBytes(id)) << "key " << id;
            writtenFirst.insert(id);
        }
    const int rowsPerJob = kRows / c.jobs;
    const int confirmedPerJob =
        c.point.confirmedPerJob == -2 ? rowsPerJob - kBatch : c.point.confirmedPerJob;
    // Rows committed that the run could not know written: written again by the second run.
    const long long inDoubt = static_cast<long long>(c.jobs) * c.point.inDoubtPerJob;
    std::optional<long long> confirmed;
    if (c.point.how != How::sigkill) {
        confirmed = jsonNumber(first.out, "rowsWritten");
        ASSERT_TRUE(confirmed) << first.out;
        const auto told = jsonNumber(first.out, "rowsInDoubt");
        ASSERT_TRUE(told) << first.out;
        // A run that a second Ctrl+C leaves unfinished after 2 s (a cancel that is not answered
        // in time) tells the batches it waited for in doubt, although no COMMIT went for them.
        if (c.point.how == How::ctrlCTwice)
            EXPECT_LE(*told, static_cast<long long>(c.jobs) * kBatch) << first.out;
        else
            EXPECT_EQ(*told, inDoubt) << first.out;
    }
    if (confirmedPerJob >= 0) {
        EXPECT_EQ(static_cast<long long>(writtenFirst.size()),
                  static_cast<long long>(c.jobs) * confirmedPerJob + inDoubt);
        if (confirmed) {
            EXPECT_EQ(*confirmed, static_cast<long long>(c.jobs) * confirmedPerJob) << first.out;
        }
    } else if (confirmed) {
        EXPECT_EQ(*confirmed + inDoubt, static_cast<long long>(writtenFirst.size())) << first.out;
    }

    // The mark, then the same command again.
    for (auto k = writtenFirst.begin(); k != writtenFirst.end();) {
        const int from = *k;
        int to = from;
        while (++k != writtenFirst.end() && *k == to + 1)
            ++to;
        sql.exec("UPDATE t SET dst = 0x01 WHERE id >= " + std::to_string(from) +
                 " AND id <= " + std::to_string(to));
    }
    const Finished rest = clitest::run(kProgram, args(), {kPasswordVariable});
    ASSERT_EQ(rest.status, 0) << rest.err << rest.out;
    const auto second = jsonNumber(rest.out, "rowsWritten");
    ASSERT_TRUE(second) << rest.out;

    int byFirst = 0, bySecond = 0, byBoth = 0;
    for (const auto& [id, dst] : targets()) {
        ASSERT_TRUE(dst) << "key " << id << " was never written";
        if (*dst == kMark) {
            EXPECT_TRUE(writtenFirst.count(id)) << "key " << id;
            ++byFirst;
            continue;
        }
        EXPECT_EQ(*dst, expectedBytes(id)) << "key " << id;
        ++(writtenFirst.count(id) ? byBoth : bySecond);
    }
    EXPECT_EQ(byFirst + bySecond + byBoth, kRows);
    // Only a batch committed while the first run could not know it (and named in doubt) is
    // written again.
    EXPECT_EQ(byBoth, inDoubt);
    EXPECT_EQ(*second, bySecond + byBoth) << rest.out;
    // The two summaries together count the table: a batch in doubt is counted by the run that
    // knew it written.
    if (confirmed) {
        EXPECT_EQ(*confirmed + *second, kRows);
    }
}

std::vector<Case> allCases() {
    std::vector<Case> cases;
    for (const Point& p : kPoints)
        for (const bool cursor : {true, false})
            for (const int jobs : {1, 4})
                cases.push_back({p, cursor, jobs});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Interruptions, Resume, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.point.name) +
                                    (info.param.cursor ? "_Cursor" : "_TwoSessions") + "_Jobs" +
                                    std::to_string(info.param.jobs);
                         });

} // namespace
