// --journal as a user meets it: a run interrupted (a cut link, SIGTERM, a killed process) and run
// again with the same journal writes every row once and the right bytes, over the real driver
// against the stand-in.
#include "ChildProcess.h"
#include "CutProxy.h"
#include "FullFolder.h"
#include "Hex.h"
#include "JournalFile.h"
#include "OdbcClient.h"
#include "Utf16Le.h"
#include "standin/Server.h"
#include "standin/TestServer.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using clitest::ChildProcess;
using clitest::fileText;
using clitest::Finished;
using standin::TestServer;

const std::string kProgram = QUILLMARK_RUN;
const std::string kPasswordVariable = std::string("QUILLMARK_PASSWORD=") + TestServer::kPassword;
constexpr int kRows = 300;

std::optional<long long> jsonNumber(const std::string& json, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + name + "\":(-?[0-9]+)")))
        return std::nullopt;
    return std::stoll(m[1]);
}

long long keysDone(const std::string& journal) {
    return clitest::keysDone(journal, kRows);
}

class Journal : public testing::Test {
  protected:
    TestServer db;
    testsupport::odbc::Connection sql{db.connectionString()};
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("quillmark-journal-" + std::to_string(::getpid()));
    std::filesystem::path journal = folder / "run.journal";

    void SetUp() override {
        sql.exec("SET TEXTSIZE 2147483647");
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        db.server().setResponseDelay(std::chrono::milliseconds(0));
        std::filesystem::remove_all(folder);
    }

    std::vector<std::string> args(const std::vector<std::string>& more,
                                  const std::string& server = {},
                                  const std::string& table = "t") const {
        std::vector<std::string> a = {"--server",       server.empty() ? db.serverName() : server,
                                      "--database",     TestServer::kDatabase,
                                      "--login",        TestServer::kLogin,
                                      "--table",        table,
                                      "--key",          "id",
                                      "--source",       "src",
                                      "--target",       "dst",
                                      "--journal",      journal.string(),
                                      "--batch",        "10",
                                      "--rows-per-job", "1"};
        if (std::find(more.begin(), more.end(), "--code-page") == more.end())
            a.insert(a.end(), {"--code-page", "1252"});
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    Finished run(const std::vector<std::string>& more, const std::string& server = {},
                 const std::string& table = "t") const {
        return clitest::run(kProgram, args(more, server, table), {kPasswordVariable});
    }
    void makeTable(const std::string& name = "t", const std::string& keyType = "int") {
        sql.exec("DROP TABLE IF EXISTS " + name);
        sql.exec("CREATE TABLE " + name + " (id " + keyType +
                 " PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
        for (int id = 1; id <= kRows; ++id)
            sql.exec("INSERT INTO " + name + " (id, src) VALUES (" + std::to_string(id) +
                     ", CONVERT(nvarchar(max), 0x" +
                     testsupport::hex(testsupport::utf16le(
                         u"row " + std::u16string(id % 9 + 1, u'x') + u" \u00e9\u20ac\u0101")) +
                     "))");
    }
    // Waits until the journal records `keys` keys done, then sends `signal`; the run's end.
    Finished interruptOnceDone(ChildProcess& child, long long keys, int signal) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!child.ended() && keysDone(fileText(journal)) < keys &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(keysDone(fileText(journal)), keys)
            << "the journal did not record " << keys << " keys done within 60 s";
        child.signal(signal);
        return child.wait();
    }
    // Every target holds the conversion of its source.
    void expectEveryRowConverted(const std::string& label) {
        const Finished v =
            clitest::run(kProgram,
                         {"--server", db.serverName(), "--database", TestServer::kDatabase,
                          "--login", TestServer::kLogin, "--table", "t", "--key", "id", "--source",
                          "src", "--target", "dst", "--code-page", "1252", "--verify", "--quiet"},
                         {kPasswordVariable});
        EXPECT_EQ(v.status, 0) << label << ": " << v.err;
    }
};

// Each way a run can end early, then the same command again: each run writes exactly the rows
// its journal records beyond what it found, so that the runs together write every row once (a
// killed run's last batch may be committed and not yet recorded; the next run writes it again),
// and the bytes are the conversion's.
TEST_F(Journal, AnInterruptedRunGoesOnWhereTheServerConfirmedItAndWritesEveryRowOnce) {
    for (const char* jobs : {"1", "3"}) {
        const std::string label = std::string("--jobs ") + jobs;
        // SIGTERM stops after the batch in progress: the second run writes the rest, exactly.
        {
            makeTable();
            std::filesystem::remove(journal);
            db.server().setResponseDelay(std::chrono::milliseconds(10));
            ChildProcess first(kProgram, args({"--jobs", jobs, "--json"}), {kPasswordVariable});
            const Finished f = interruptOnceDone(first, 40, SIGTERM);
            db.server().setResponseDelay(std::chrono::milliseconds(0));
            ASSERT_EQ(f.status, 143) << label << ": " << f.err;
            const long long done = keysDone(fileText(journal));
            ASSERT_LT(done, kRows) << label;
            EXPECT_EQ(jsonNumber(f.out, "rowsWritten"), done) << label << ": " << f.out;
            const Finished rest = run({"--jobs", jobs, "--json"});
            ASSERT_EQ(rest.status, 0) << label << ": " << rest.err;
            EXPECT_EQ(jsonNumber(rest.out, "rowsWritten"), kRows - done)
                << label << ": " << rest.out;
            EXPECT_EQ(keysDone(fileText(journal)), kRows) << fileText(journal);
            // The last range ends with the table's last key.
            EXPECT_NE(rest.out.find("\"lastKey\":" + std::to_string(kRows)), std::string::npos)
                << rest.out;
            expectEveryRowConverted(label + ", SIGTERM");
        }
        // SIGTERM, then a second run killed mid-way, then a third that finishes.
        {
            makeTable();
            std::filesystem::remove(journal);
            db.server().setResponseDelay(std::chrono::milliseconds(10));
            ChildProcess first(kProgram, args({"--jobs", jobs, "--json"}), {kPasswordVariable});
            const Finished f = interruptOnceDone(first, 30, SIGTERM);
            ASSERT_EQ(f.status, 143) << label << ": " << f.err;
            const long long afterFirst = keysDone(fileText(journal));
            ChildProcess second(kProgram, args({"--jobs", jobs, "--json"}), {kPasswordVariable});
            const Finished killed = interruptOnceDone(second, afterFirst + 60, SIGKILL);
            db.server().setResponseDelay(std::chrono::milliseconds(0));
            ASSERT_EQ(killed.status, 128 + SIGKILL) << label;
            const long long afterKill = keysDone(fileText(journal));
            ASSERT_GT(afterKill, afterFirst) << label;
            ASSERT_LT(afterKill, kRows) << label;
            const Finished rest = run({"--jobs", jobs, "--json"});
            ASSERT_EQ(rest.status, 0) << label << ": " << rest.err;
            EXPECT_EQ(jsonNumber(rest.out, "rowsWritten"), kRows - afterKill)
                << label << ": " << rest.out;
            expectEveryRowConverted(label + ", SIGKILL");
        }
        // A link cut after so many bytes, every time: each run goes on from the last batch the
        // server confirmed, until the journal is done.
        {
            makeTable();
            std::filesystem::remove(journal);
            testsupport::CutProxy proxy(db.port(), 6000);
            long long done = 0;
            for (int attempt = 0; attempt < 100 && done < kRows; ++attempt) {
                const Finished f = run({"--jobs", jobs, "--json"}, proxy.serverName());
                const long long now = keysDone(fileText(journal));
                EXPECT_EQ(jsonNumber(f.out, "rowsWritten"), now - done) << label << ": " << f.out;
                if (now < kRows) {
                    ASSERT_EQ(f.status, 1) << label << ": " << f.err;
                }
                ASSERT_GT(now, done)
                    << label << ": a run through the cut link did no batch: " << f.err;
                done = now;
            }
            EXPECT_EQ(done, kRows) << label;
            EXPECT_GT(proxy.cuts(), 0);
            expectEveryRowConverted(label + ", cut link");
        }
    }
}

// A journal that can no longer be written ends the run: it never records more than the server
// confirmed, and a copy of it goes on from there.
TEST_F(Journal, AJournalThatCannotBeWrittenEndsTheRunAndStillResumes) {
    testsupport::FullFolder full;
    if (full.unavailable())
        GTEST_SKIP() << *full.unavailable();
    SCOPED_TRACE(full.way());
    makeTable();
    journal = std::filesystem::path(full.path()) / "run.journal";
    db.server().setStallAtUpdate(3);
    ChildProcess child(kProgram, args({"--json"}), {kPasswordVariable});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (db.server().stalledRequests() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(db.server().stalledRequests(), 1) << "the fourth batch was not stalled within 60 s";
    while (keysDone(fileText(journal)) < 30 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(keysDone(fileText(journal)), 30) << "the journal did not record three batches";
    full.fill();
    db.server().setStallAtUpdate(-1);
    const Finished f = child.wait();
    EXPECT_EQ(f.status, 1) << f.err;
    // Told once, by the range that met it, not again at the end.
    const std::string told =
        "Recording the rows done in the journal \"" + journal.string() + "\" failed";
    const auto at = f.err.find(told);
    EXPECT_NE(at, std::string::npos) << f.err;
    EXPECT_EQ(f.err.find(told, at + 1), std::string::npos) << f.err;
    const std::string left = fileText(journal);
    const long long recorded = keysDone(left);
    const auto written = jsonNumber(f.out, "rowsWritten");
    ASSERT_TRUE(written) << f.out;
    EXPECT_EQ(recorded, 30) << left;
    EXPECT_LE(recorded, *written) << left;
    // The journal is written on a thread of its own: the run ends at its first batch after that
    // thread met the full disk, which may come after the last batch.
    EXPECT_LE(*written, kRows) << f.out;

    journal = folder / "copy.journal";
    {
        std::ofstream copy(journal, std::ios::binary);
        copy << left;
    }
    const Finished rest = run({"--json"});
    EXPECT_EQ(rest.status, 0) << rest.err;
    EXPECT_EQ(jsonNumber(rest.out, "rowsWritten"), kRows - recorded) << rest.out;
    expectEveryRowConverted("after the journal could not be written");
}

// A journal is only for the run it was made for; one whose every range is done writes nothing.
TEST_F(Journal, AnotherRunsJournalIsRefusedAndAFinishedOneWritesNothing) {
    makeTable();
    makeTable("other");
    const Finished first = run({"--quiet"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string text = fileText(journal);
    EXPECT_NE(text.find("range: ... ... 300 done"), std::string::npos) << text;

    const struct {
        std::vector<std::string> more;
        std::string table;
        std::string says;
    } others[] = {
        {{}, "other", "the journal's table is \"t\", this run's \"other\""},
        {{"--code-page", "1250"}, "t", "the journal's code page is 1252, this run's 1250"},
        {{"--schema", "dbo"}, "t", "the journal's schema is \"\", this run's \"dbo\""},
    };
    for (const auto& o : others) {
        const Finished f = run(o.more, {}, o.table);
        EXPECT_EQ(f.status, 2) << o.says << ": " << f.err;
        EXPECT_NE(f.err.find(o.says), std::string::npos) << f.err;
        EXPECT_EQ(fileText(journal), text) << o.says;
    }

    // A finished journal: no UPDATE, so a target changed by hand stays.
    sql.exec("UPDATE t SET dst = 0x00 WHERE id = 7");
    const Finished again = run({"--json"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("finished: nothing is left to write"), std::string::npos) << again.err;
    EXPECT_NE(again.out.find("\"rowsWritten\":0,"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("\"lastKey\":300"), std::string::npos) << again.out;
    auto rows = sql.query("SELECT dst FROM t WHERE id = 7");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], std::optional<std::string>(std::string(1, '\0')));
    EXPECT_EQ(fileText(journal), text);
}

// The rows done are told by the key's order, which a text key does not give as a number does.
TEST_F(Journal, ATextKeyIsRefused) {
    makeTable("t", "nvarchar(10)");
    const Finished f = run({});
    EXPECT_EQ(f.status, 2) << f.err;
    EXPECT_NE(f.err.find("--journal needs an integer key column"), std::string::npos) << f.err;
    EXPECT_FALSE(std::filesystem::exists(journal));
}

} // namespace
