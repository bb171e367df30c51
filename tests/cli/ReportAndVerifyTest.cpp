// The loss report, the verify pass and what the JSON says of the run, as a user runs the command,
// over the real driver against the stand-in.
#include "ChildProcess.h"
#include "CutProxy.h"
#include "Hex.h"
#include "OdbcClient.h"
#include "Utf16Le.h"
#include "standin/TestServer.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace {

using clitest::Finished;
using standin::TestServer;
using testsupport::hex;
using testsupport::utf16le;

const std::string kProgram = QUILLMARK_RUN;
const std::string kPasswordVariable = std::string("QUILLMARK_PASSWORD=") + TestServer::kPassword;

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The keys of a --differences file: tab-separated under a header, or JSON lines.
std::set<int> listedKeys(const std::string& text, bool json = false) {
    std::set<int> keys;
    std::istringstream lines(text);
    std::string line;
    if (!json) {
        std::getline(lines, line);
        EXPECT_EQ(line, "key\toffset\tfrom\tto");
    }
    const std::regex key(json ? "^\\{\"key\":([0-9]+),\"offset\":[0-9]+,\"range\":"
                              : "^([0-9]+)\t[0-9]+\t(-?[0-9]+)?\t(-?[0-9]+)?$");
    std::smatch m;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_search(line, m, key)) << line;
        keys.insert(std::stoi(m[1]));
    }
    return keys;
}

class ReportAndVerify : public testing::Test {
  protected:
    TestServer db;
    testsupport::odbc::Connection sql{db.connectionString()};
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quillmark-verify-" + std::to_string(::getpid()));

    void SetUp() override {
        sql.exec("SET TEXTSIZE 2147483647");
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    Finished run(std::vector<std::string> more, const std::string& server = {}) const {
        std::vector<std::string> a = {"--server",   server.empty() ? db.serverName() : server,
                                      "--database", TestServer::kDatabase,
                                      "--login",    TestServer::kLogin,
                                      "--table",    "t",
                                      "--key",      "id",
                                      "--source",   "src",
                                      "--target",   "dst"};
        if (std::find(more.begin(), more.end(), "--code-page") == more.end())
            more.insert(more.end(), {"--code-page", "1252"});
        a.insert(a.end(), more.begin(), more.end());
        return clitest::run(kProgram, a, {kPasswordVariable});
    }
    void makeTable(const std::string& targetType = "varbinary(max)") {
        sql.exec("DROP TABLE IF EXISTS t");
        sql.exec("CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst " + targetType +
                 " NULL)");
    }
    void addRow(int id, const std::optional<std::u16string>& source) {
        sql.exec("INSERT INTO t (id, src) VALUES (" + std::to_string(id) + ", " +
                 (source ? "CONVERT(nvarchar(max), 0x" + hex(utf16le(*source)) + ")"
                         : std::string("NULL")) +
                 ")");
    }
    std::set<int> nullTargets() {
        std::set<int> keys;
        for (auto& row : sql.query("SELECT id, dst FROM t"))
            if (!row[1])
                keys.insert(*reinterpret_cast<const int*>(row[0]->data()));
        return keys;
    }
};

// Rows of known losses, in the code pages that show them: best fit, the default character, the
// two halves of a character outside the Basic Multilingual Plane, and a double-byte character of
// which only the lead byte is written; exact rows and NULL sources are not listed, at most five
// lost units are named, and the positions are code unit indexes. The same lines come from a dry
// run, a run that writes and a verify pass after it, and as JSON lines with --json.
TEST_F(ReportAndVerify, TheLossReportListsEveryRowNotConvertedExactly) {
    const struct {
        const char* codePage;
        std::vector<std::pair<int, std::optional<std::u16string>>> rows;
        std::string tsv;
        std::string firstJson;
    } cases[] = {
        {"1252",
         {{1, u"plain ASCII, 9,50 \u20ac"},
          {2, u"Za\u017c\u00f3\u0142\u0107"},
          {3, u"a\U0001FAB6b"},
          {4, u"\u65e5"},
          {5, std::nullopt},
          {6, u""},
          {7, u"\u0101\u0101x\u0101\u0101\u0101\u0101"}},
         "key\tunits\tbestFit\tdefaultCharacter\tfirstByteOnly\tlost\n"
         "2\t6\t3\t0\t0\tU+017C@2 U+0142@4 U+0107@5\n"
         "3\t4\t0\t2\t0\tU+D83E@1 U+DEB6@2\n"
         "4\t1\t0\t1\t0\tU+65E5@0\n"
         "7\t7\t6\t0\t0\tU+0101@0 U+0101@1 U+0101@3 U+0101@4 U+0101@5\n",
         "{\"key\":2,\"units\":6,\"bestFit\":3,\"defaultCharacter\":0,\"firstByteOnly\":0,"
         "\"lost\":[{\"unit\":\"U+017C\",\"position\":2},{\"unit\":\"U+0142\",\"position\":4},"
         "{\"unit\":\"U+0107\",\"position\":5}]}"},
        {"932",
         {{1, u"ASCII \uff71\uff72"}, {2, u"x\u65e5\u672c"}, {3, u"\U0001F600"}},
         "key\tunits\tbestFit\tdefaultCharacter\tfirstByteOnly\tlost\n"
         "2\t3\t0\t0\t2\tU+65E5@1 U+672C@2\n"
         "3\t2\t0\t2\t0\tU+D83D@0 U+DE00@1\n",
         "{\"key\":2,\"units\":3,\"bestFit\":0,\"defaultCharacter\":0,\"firstByteOnly\":2,"
         "\"lost\":[{\"unit\":\"U+65E5\",\"position\":1},{\"unit\":\"U+672C\",\"position\":2}]}"},
    };
    for (const auto& c : cases) {
        makeTable();
        for (const auto& [id, source] : c.rows)
            addRow(id, source);
        const auto report = folder / "losses.tsv";
        for (const char* mode : {"--dry-run", "--batch", "--verify"}) {
            std::vector<std::string> options = {"--code-page",   c.codePage, "--report",
                                                report.string(), "--json",   mode};
            if (std::string(mode) == "--batch")
                options.push_back("3");
            // --json makes the report JSON lines; the TSV is the one without it.
            const Finished f = run(options);
            EXPECT_EQ(f.status, 0) << c.codePage << mode << f.err;
            const std::string lines = fileText(report);
            EXPECT_EQ(lines.substr(0, lines.find('\n')), c.firstJson) << c.codePage << mode;
            EXPECT_NE(f.out.find("\"rowsWithLoss\":" +
                                 std::to_string(std::count(c.tsv.begin(), c.tsv.end(), '\n') - 1)),
                      std::string::npos)
                << f.out;
        }
        const Finished f = run({"--code-page", c.codePage, "--report", report.string(), "--quiet"});
        EXPECT_EQ(f.status, 0) << f.err;
        EXPECT_EQ(fileText(report), c.tsv) << c.codePage;
    }
}

// After a correct run every target holds its conversion (long ones too, read whole, and a NULL
// target where the conversion is empty); a row changed by hand is named with the first byte that
// differs, in a plain and in a cut-short value, and in each key range with --jobs.
TEST_F(ReportAndVerify, VerifyFindsExactlyTheRowsChangedAfterTheRun) {
    for (const std::string targetType : {"varbinary(max)", "varchar(60)"}) {
        const bool longValues = targetType == "varbinary(max)";
        makeTable(targetType);
        for (int id = 1; id <= 120; ++id)
            addRow(id, id == 50 && longValues ? std::u16string(9000, u'L') + u"\u0142"
                       : id == 60             ? std::optional<std::u16string>()
                       : id == 70             ? std::u16string()
                                              : u"row " + std::u16string(id % 26 + 1, u'x'));
        ASSERT_EQ(run({"--quiet"}).status, 0);
        for (const char* jobs : {"1", "3"}) {
            const Finished f = run({"--verify", "--jobs", jobs, "--json"});
            EXPECT_EQ(f.status, 0) << targetType << f.err << f.out;
            EXPECT_NE(f.out.find("\"status\":\"verified\""), std::string::npos) << f.out;
            EXPECT_NE(f.out.find("\"rowsRead\":120,\"rowsNullSource\":1,\"rowsConverted\":119,"
                                 "\"rowsWritten\":0,"),
                      std::string::npos)
                << f.out;
            EXPECT_NE(f.out.find("\"rowsEqual\":119,\"rowsDiffering\":0,\"differences\":[]"),
                      std::string::npos)
                << f.out;
            EXPECT_NE(f.err.find("Verified 120 rows in "), std::string::npos) << f.err;
        }
        sql.exec("UPDATE t SET dst = 0x726f7720585858 WHERE id = 2"); // "row XXX" for "row xxx"
        sql.exec("UPDATE t SET dst = 0x726f7720787878787878 WHERE id = 4"); // one byte more
        if (longValues)
            sql.exec("UPDATE t SET dst = 0x" + hex(std::string(9000, 'L')) +
                     " WHERE id = 50"); // the last byte missing
        sql.exec("UPDATE t SET dst = NULL WHERE id = 90");
        const auto list = folder / "differences.tsv";
        for (const char* jobs : {"1", "3"}) {
            const Finished f =
                run({"--verify", "--jobs", jobs, "--json", "--differences", list.string()});
            const std::string label = targetType + " --jobs " + jobs + "\n" + f.err + f.out;
            EXPECT_EQ(f.status, 1) << label;
            EXPECT_NE(f.out.find("\"status\":\"differences\",\"exitStatus\":1,"), std::string::npos)
                << label;
            EXPECT_NE(f.err.find("The row with key 2 differs from the conversion of its source "
                                 "from byte 4 on"),
                      std::string::npos)
                << label;
            EXPECT_NE(f.out.find("{\"key\":4,\"offset\":9,"), std::string::npos) << label;
            EXPECT_NE(f.out.find("{\"key\":90,\"offset\":0,"), std::string::npos) << label;
            if (longValues) {
                EXPECT_NE(f.out.find("{\"key\":50,\"offset\":9000,"), std::string::npos) << label;
            }
            const std::set<int> expected =
                longValues ? std::set<int>{2, 4, 50, 90} : std::set<int>{2, 4, 90};
            EXPECT_EQ(listedKeys(fileText(list), true), expected) << label;
            EXPECT_NE(f.out.find("\"rowsDiffering\":" + std::to_string(expected.size())),
                      std::string::npos)
                << label;
        }
    }
}

// After a run that lost its link part way, verify names exactly the rows the table has no target
// for, with --jobs too; the verify pass itself writes nothing.
TEST_F(ReportAndVerify, VerifyAfterAnInterruptedRunNamesTheRowsNotConverted) {
    makeTable();
    for (int id = 1; id <= 300; ++id)
        addRow(id, u"text of row " + std::u16string(id % 7 + 1, u'a'));
    {
        testsupport::CutProxy proxy(db.port(), 9000);
        const Finished cut = run({"--batch", "10", "--quiet"}, proxy.serverName());
        ASSERT_EQ(cut.status, 1) << cut.err;
    }
    const std::set<int> missing = nullTargets();
    ASSERT_GT(missing.size(), 0u);
    ASSERT_LT(missing.size(), 300u);
    const auto list = folder / "differences.tsv";
    for (const char* jobs : {"1", "4"}) {
        const Finished f = run({"--verify", "--jobs", jobs, "--differences", list.string()});
        EXPECT_EQ(f.status, 1) << f.err;
        EXPECT_EQ(listedKeys(fileText(list)), missing) << jobs;
        EXPECT_NE(f.err.find(std::to_string(300 - missing.size()) +
                             " hold the conversion of their source, " +
                             std::to_string(missing.size()) + " differ"),
                  std::string::npos)
            << f.err;
    }
    EXPECT_EQ(nullTargets(), missing);
    // The run again, and nothing differs.
    ASSERT_EQ(run({"--quiet"}).status, 0);
    EXPECT_EQ(run({"--verify", "--quiet"}).status, 0);
}

// What a script needs to tell one run from another: the code page, the server, database, table
// and columns as given, the start in UTC, the key ranges as numbers with their counts, and every
// message as a list of its lines.
TEST_F(ReportAndVerify, TheJsonNamesWhatTheRunWorkedOn) {
    makeTable();
    for (int id = 1; id <= 40; ++id)
        addRow(id, id == 40 ? std::optional<std::u16string>() : u"x");
    const auto before = std::chrono::system_clock::now();
    const Finished f = run({"--jobs", "2", "--rows-per-job", "1", "--json", "--code-page", "1250"});
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_NE(
        f.out.find(
            "\"mode\":\"write\",\"codePage\":1250,\"server\":\"" + db.serverName() +
            "\",\"database\":\"" + TestServer::kDatabase +
            "\",\"schema\":null,\"table\":\"t\",\"columns\":{\"key\":\"id\",\"source\":\"src\","
            "\"target\":\"dst\"},"),
        std::string::npos)
        << f.out;
    EXPECT_NE(f.out.find("\"rowsNullSource\":1,"), std::string::npos) << f.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        f.out, m,
        std::regex("\"started\":\"([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):"
                   "([0-9]{2})\\.[0-9]{3}Z\"")))
        << f.out;
    std::tm utc{};
    utc.tm_year = std::stoi(m[1]) - 1900;
    utc.tm_mon = std::stoi(m[2]) - 1;
    utc.tm_mday = std::stoi(m[3]);
    utc.tm_hour = std::stoi(m[4]);
    utc.tm_min = std::stoi(m[5]);
    utc.tm_sec = std::stoi(m[6]);
    const auto started = std::chrono::system_clock::from_time_t(timegm(&utc));
    EXPECT_LE(before - std::chrono::seconds(1), started);
    EXPECT_LE(started, std::chrono::system_clock::now());
    EXPECT_NE(f.out.find("\"ranges\":[{\"from\":null,\"to\":21,\"rowsRead\":20,\"rowsWritten\":20,"
                         "\"lastKey\":20},{\"from\":21,\"to\":null,\"rowsRead\":20,"
                         "\"rowsWritten\":19,\"lastKey\":39}]"),
              std::string::npos)
        << f.out;

    // A failure in a range: the range as numbers, the server's message as its lines.
    sql.exec("DROP TABLE t");
    sql.exec("CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(2) NULL)");
    for (int id = 1; id <= 40; ++id)
        addRow(id, id == 30 ? u"too long" : u"ok");
    const Finished refused = run({"--jobs", "2", "--rows-per-job", "1", "--json"});
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.out.find("\"failures\":[{\"key\":30,\"range\":{\"from\":21,\"to\":null},"
                               "\"sqlState\":null,\"message\":[\"Writing the row with key 30 "),
              std::string::npos)
        << refused.out;
}

// --verify writes nothing and so takes no --dry-run; --differences needs --verify.
TEST_F(ReportAndVerify, VerifyOptionsThatDoNotGoTogetherAreRefused) {
    makeTable();
    const Finished both = run({"--verify", "--dry-run"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--verify and --dry-run cannot be combined"), std::string::npos)
        << both.err;
    const Finished alone = run({"--differences", (folder / "d.tsv").string()});
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("add --verify"), std::string::npos) << alone.err;
    const Finished unwritable = run({"--report", (folder / "no" / "such" / "r.tsv").string()});
    EXPECT_EQ(unwritable.status, 2);
    EXPECT_NE(unwritable.err.find("Cannot write the loss report"), std::string::npos)
        << unwritable.err;
}

} // namespace
