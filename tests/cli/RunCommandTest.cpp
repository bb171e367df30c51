// quillmark-run as a user runs it, over the real driver against the stand-in.
#include "ChildProcess.h"
#include "CutProxy.h"
#include "Hex.h"
#include "OdbcClient.h"
#include "PseudoTerminal.h"
#include "RowLock.h"
#include "ScratchFolder.h"
#include "ServerRequests.h"
#include "Utf16Le.h"
#include "convert/CodePage.h"
#include "standin/TestServer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <regex>

namespace {

using clitest::ChildProcess;
using clitest::Finished;
using clitest::PseudoTerminal;
using clitest::RowLock;
using standin::TestServer;
using testsupport::hex;
using testsupport::utf16le;

const std::string kProgram = QUILLMARK_RUN;
const std::string kPasswordVariable = std::string("QUILLMARK_PASSWORD=") + TestServer::kPassword;

// What the narrowing gives: the first byte of each unit's conversion; empty and one-byte values
// leave the target NULL.
std::optional<std::string> narrowed(const std::optional<std::string>& source, unsigned codePage) {
    if (!source || source->size() < 2)
        return std::nullopt;
    const quillmark::convert::CodePage page = quillmark::convert::CodePage::load(codePage);
    std::string out;
    for (std::size_t i = 0; i + 1 < source->size(); i += 2)
        out += static_cast<char>(page.firstByte(
            static_cast<char16_t>(static_cast<unsigned char>((*source)[i]) |
                                  (static_cast<unsigned char>((*source)[i + 1]) << 8))));
    return out;
}

// The number after "name": in a JSON summary, if it is there.
std::optional<long long> jsonNumber(const std::string& json, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + name + "\":(-?[0-9]+)")))
        return std::nullopt;
    return std::stoll(m[1]);
}

// Equal values, or a short account of where they part: long values must not flood the output.
testing::AssertionResult same(const std::optional<std::string>& actual,
                              const std::optional<std::string>& expected) {
    if (actual == expected)
        return testing::AssertionSuccess();
    if (!actual || !expected)
        return testing::AssertionFailure() << (actual ? "a value" : "NULL") << " instead of "
                                           << (expected ? "a value" : "NULL");
    std::size_t at = 0;
    while (at < actual->size() && at < expected->size() && (*actual)[at] == (*expected)[at])
        ++at;
    return testing::AssertionFailure() << actual->size() << " bytes instead of " << expected->size()
                                       << ", first difference at byte " << at;
}

// Waits for the process to end by itself, up to `limit`; then ends it and says what it waited for.
Finished finishWithin(ChildProcess& child, std::chrono::seconds limit, const std::string& after) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!child.ended() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!child.ended()) {
        ADD_FAILURE() << "the command did not end within " << limit.count() << " s of " << after;
        child.signal(SIGKILL);
    }
    return child.wait();
}

class RunCommand : public testing::Test {
  protected:
    TestServer db;
    testsupport::odbc::Connection sql{db.connectionString()};

    // The checks read long values whole.
    void SetUp() override { sql.exec("SET TEXTSIZE 2147483647"); }

    // The options of a run over table t; an option in `more` that is among them replaces its value.
    std::vector<std::string> args(const std::vector<std::string>& more) const {
        std::vector<std::string> a = {"--server",    db.serverName(),
                                      "--database",  TestServer::kDatabase,
                                      "--login",     TestServer::kLogin,
                                      "--table",     "t",
                                      "--key",       "id",
                                      "--source",    "src",
                                      "--target",    "dst",
                                      "--code-page", "1252"};
        for (std::size_t i = 0; i < more.size(); ++i) {
            const auto at = std::find(a.begin(), a.end(), more[i]);
            if (at != a.end() && i + 1 < more.size() && more[i].rfind("--", 0) == 0 &&
                at + 1 != a.end() && (at - a.begin()) % 2 == 0) {
                *(at + 1) = more[++i];
                continue;
            }
            a.push_back(more[i]);
        }
        return a;
    }
    Finished run(const std::vector<std::string>& more) const {
        return clitest::run(kProgram, args(more), {kPasswordVariable});
    }
    void makeTable(const std::string& sourceType = "nvarchar(max)",
                   const std::string& targetType = "varbinary(max)") {
        sql.exec("DROP TABLE IF EXISTS t");
        sql.exec("CREATE TABLE t (id int PRIMARY KEY, src " + sourceType + " NULL, dst " +
                 targetType + " NULL)");
    }
    void addRow(int id, const std::optional<std::string>& source,
                const std::string& sourceType = "nvarchar(max)") {
        sql.exec("INSERT INTO t (id, src) VALUES (" + std::to_string(id) + ", " +
                 (source ? "CONVERT(" + sourceType + ", " + "0x" + hex(*source) + ")"
                         : std::string("NULL")) +
                 ")");
    }
    // Rows 1 to `count`, each with the source `text`.
    void addRows(int count, std::u16string_view text) {
        for (int id = 1; id <= count; ++id)
            addRow(id, utf16le(text));
    }
    std::map<int, std::optional<std::string>> targets() {
        std::map<int, std::optional<std::string>> out;
        for (auto& row : sql.query("SELECT id, dst FROM t"))
            out[*reinterpret_cast<const int*>(row[0]->data())] = row[1];
        return out;
    }
    // The rows whose target is set.
    int written() {
        int count = 0;
        for (const auto& [id, v] : targets())
            count += v ? 1 : 0;
        return count;
    }
    // The executions of the prepared UPDATE the server has seen.
    int executes() { return testsupport::countRequests(db, "sp_execute"); }
    // The rows the summary counts are exactly the rows the table has written outside the batches
    // named in doubt; in each key range (`starts`: the first key of each, ascending) the rows
    // written are the first ones, a batch in doubt follows them, and nothing after it is written.
    // Returns the count.
    long long expectCountIsTheTables(const Finished& f, int rows, const std::string& label,
                                     const std::vector<int>& starts = {1}) {
        const auto stored = targets();
        const auto counted = jsonNumber(f.out, "rowsWritten");
        EXPECT_TRUE(counted) << label << f.out;
        if (!counted)
            return -1;
        std::vector<std::pair<int, int>> doubts;
        const std::regex span("\\{\"rows\":[0-9]+,\"firstKey\":(-?[0-9]+),\"lastKey\":(-?[0-9]+)");
        for (auto it = std::sregex_iterator(f.out.begin(), f.out.end(), span);
             it != std::sregex_iterator(); ++it)
            doubts.emplace_back(std::stoi((*it)[1]), std::stoi((*it)[2]));
        long long inDoubt = 0;
        for (const auto& [first, last] : doubts)
            inDoubt += last - first + 1;
        EXPECT_EQ(jsonNumber(f.out, "rowsInDoubt").value_or(0), inDoubt) << label << f.out;
        auto doubtAt = [&](int id) {
            for (const auto& [first, last] : doubts)
                if (id >= first && id <= last)
                    return true;
            return false;
        };
        long long have = 0;
        for (std::size_t r = 0; r < starts.size(); ++r) {
            const int end = r + 1 < starts.size() ? starts[r + 1] : rows + 1;
            bool gap = false; // a row of this range not written, or in doubt, was passed
            for (int id = starts[r]; id < end; ++id) {
                if (doubtAt(id)) {
                    gap = true;
                    continue;
                }
                const bool isSet = stored.at(id).has_value();
                have += isSet;
                if (isSet && gap)
                    ADD_FAILURE() << "row " << id << " is written after a row that is not; "
                                  << label;
                gap = gap || !isSet;
            }
        }
        EXPECT_EQ(have, *counted) << label;
        return *counted;
    }
    // Waits until the server has seen a request that `seen` accepts; false after ten seconds.
    template <typename Seen> bool waitForRequest(Seen seen) {
        for (int i = 0; i < 1000; ++i) {
            for (const auto& r : db.server().requests())
                if (seen(r))
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Starts a run of 400 rows in batches of 10 against a server that answers 20 ms late, and
    // returns once some 30 batches have landed.
    ChildProcess& startALongRun() {
        makeTable();
        addRows(400, u"row");
        db.server().setResponseDelay(std::chrono::milliseconds(20));
        longRun.emplace(kProgram, args({"--batch", "10", "--json"}),
                        std::vector<std::string>{kPasswordVariable});
        for (int i = 0; i < 500 && executes() < 30; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return *longRun;
    }
    std::optional<ChildProcess> longRun;

    // A shell's command line for a run with these options; the caller adds the redirections.
    std::string shellLine(const std::vector<std::string>& more) const {
        std::string line = "exec " + kProgram;
        for (const auto& a : args(more))
            line += " '" + a + "'";
        return line;
    }
};

// A table of mixed scripts, NULLs, empty, odd and long values (longer than a batch's buffers, so
// they go on their own) gives the same bytes through one UPDATE per row, batches of 100 and four
// key ranges, through the server cursor and beside a plain result set.
TEST_F(RunCommand, EveryWayOfRunningGivesTheSameBytes) {
    std::map<int, std::optional<std::string>> sources;
    const std::u16string scripts[] = {u"Plain ASCII",
                                      u"\u00e9t\u00e9 \u20ac",
                                      u"\u0100\u03b1\u221e\u2013",
                                      u"\u0416\u0438\u0437\u043d\u044c",
                                      u"\u65e5\u672c\u8a9e",
                                      u"\U0001F600 face",
                                      u"\u05e9\u05dc\u05d5\u05dd"};
    for (int id = -40; id < 260; ++id) {
        std::optional<std::string> s;
        if (id % 17 == 0)
            s = std::nullopt;
        else if (id % 23 == 0)
            s = std::string();
        else if (id % 29 == 0)
            s = utf16le(u"odd") + "\x41";
        else if (id % 61 == 0)
            s = utf16le(std::u16string(9000 + static_cast<std::size_t>(id), u'\u00e4'));
        else
            s = utf16le(scripts[static_cast<std::size_t>(id + 40) % std::size(scripts)] + u" #" +
                        std::u16string(1, static_cast<char16_t>(u'0' + (id + 40) % 10)));
        sources[id] = s;
    }
    const struct {
        std::vector<std::string> options;
        bool cursors;
    } ways[] = {
        {{"--batch", "1"}, true},
        {{"--batch", "100"}, true},
        {{"--batch", "100", "--write", "rows"}, true},
        {{"--jobs", "4", "--rows-per-job", "1"}, true},
        {{"--jobs", "4", "--rows-per-job", "1", "--write", "rows"}, true},
        {{"--batch", "1"}, false},
        {{"--batch", "100"}, false},
        {{"--jobs", "4", "--batch", "7", "--rows-per-job", "1"}, false},
        {{"--jobs", "4", "--batch", "7", "--rows-per-job", "1", "--write", "rows"}, false},
    };
    for (const auto& way : ways) {
        std::string label;
        for (const auto& o : way.options)
            label += o + " ";
        label += way.cursors ? "" : "without cursors";
        makeTable();
        for (const auto& [id, s] : sources)
            addRow(id, s);
        sql.exec("UPDATE t SET dst = 0x01 WHERE id = 0"); // a NULL source leaves the target alone
        db.server().setRefuseCursors(!way.cursors);
        auto options = way.options;
        options.push_back("--json");
        const Finished f = run(options);
        db.server().setRefuseCursors(false);
        EXPECT_EQ(f.status, 0) << label << "\n" << f.err;
        std::size_t withSource = 0;
        for (const auto& [id, s] : sources)
            withSource += s ? 1 : 0;
        EXPECT_NE(f.out.find("\"rowsWritten\":" + std::to_string(withSource) + ","),
                  std::string::npos)
            << label << "\n"
            << f.out;
        auto stored = targets();
        for (auto [id, s] : sources) {
            // SQL Server stores an odd binary as nvarchar with its last byte made a whole unit.
            if (s && s->size() % 2)
                s->push_back('\0');
            const auto expected = id == 0 ? std::optional<std::string>("\x01") : narrowed(s, 1252);
            EXPECT_TRUE(same(stored[id], expected)) << label << " row " << id;
        }
    }
}

// The window's own vectors, and a code page of double-byte characters chosen on the command line.
TEST_F(RunCommand, WritesTheWindowsBytes) {
    makeTable();
    addRow(1, utf16le(u"AB"));
    addRow(2, utf16le(u"\u00E9\u20AC\u0100\u03B1\u221E"));
    addRow(3, utf16le(u"\U0001F600"));
    addRow(4, std::string("\x00\xD8\x41\x00", 4));
    addRow(5, std::string("\xFF\xFE\x41\x00", 4));
    ASSERT_EQ(run({}).status, 0);
    auto stored = targets();
    EXPECT_EQ(stored[1], "\x41\x42");
    EXPECT_EQ(stored[2], "\xE9\x80\x41\x61\x38");
    EXPECT_EQ(stored[3], "\x3F\x3F");
    EXPECT_EQ(stored[4], "\x3F\x41");
    EXPECT_EQ(stored[5], "\x3F\x41");

    makeTable();
    addRow(1, utf16le(u"\u65e5\u672cA"));
    ASSERT_EQ(run({"--code-page", "932"}).status, 0);
    EXPECT_EQ(targets()[1], narrowed(utf16le(u"\u65e5\u672cA"), 932));
}

// A target that refuses a value in the middle of a batch (a NULL into a NOT NULL column): exit
// status 1, the step, the key and the server's message in the summary, every other row of the
// batch written, and nothing after it.
TEST_F(RunCommand, ARefusedRowEndsTheRunAfterItsBatch) {
    for (const std::string way : {"set", "rows", "1"}) {
        const std::string batch = way == "1" ? "1" : "10";
        sql.exec("DROP TABLE IF EXISTS t");
        sql.exec("CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) "
                 "NOT NULL)");
        for (int id = 1; id <= 30; ++id)
            sql.exec("INSERT INTO t (id, src, dst) VALUES (" + std::to_string(id) +
                     (id == 5 ? ", N''" : ", N'ok'") + ", 0x00)");
        const Finished f =
            run({"--batch", batch, "--write", way == "rows" ? "rows" : "set", "--json"});
        EXPECT_EQ(f.status, 1) << f.err;
        EXPECT_NE(f.err.find("Writing the row with key 5 failed: Cannot insert the value NULL "
                             "into column 'dst'"),
                  std::string::npos)
            << f.err;
        EXPECT_EQ(f.err.find("Error connecting to server"), std::string::npos) << f.err;
        EXPECT_NE(f.out.find("\"status\":\"failed\""), std::string::npos) << f.out;
        const int rows = batch == "1" ? 4 : 9;
        EXPECT_NE(f.out.find("\"rowsWritten\":" + std::to_string(rows) + ","), std::string::npos)
            << f.out;
        EXPECT_NE(f.out.find("{\"key\":5,\"range\":null,\"sqlState\":\"23000\","),
                  std::string::npos)
            << f.out;
        auto stored = targets();
        for (int id = 1; id <= 30; ++id) {
            if (id != 5 && (batch == "1" ? id < 5 : id <= 10))
                EXPECT_EQ(stored[id], "ok") << batch << " row " << id;
            else
                EXPECT_EQ(stored[id], std::string(1, '\0')) << batch << " row " << id;
        }
    }
}

// A result longer than the target holds is refused by the command, named by its key, before it
// is sent, whatever the batch; the rows before it are written and nothing after. A dry run counts
// every such row, shows twenty and writes them all to --errors.
TEST_F(RunCommand, ARowTooLongForTheTargetIsRefusedByKeyBeforeItIsSent) {
    for (const std::string batch : {"1", "10"}) {
        makeTable("nvarchar(max)", "varbinary(8)");
        for (int id = 1; id <= 30; ++id)
            addRow(id, utf16le(id == 5 ? u"much too long" : u"ok"));
        const auto before = db.server().requests().size();
        const Finished f = run({"--batch", batch, "--json"});
        EXPECT_EQ(f.status, 1) << f.err;
        EXPECT_NE(f.err.find("Writing the row with key 5 failed: Its result is 13 bytes, longer "
                             "than the 8 the target column \"dst\" (varbinary(8)) holds"),
                  std::string::npos)
            << "batch " << batch << "\n"
            << f.err;
        EXPECT_NE(f.out.find("{\"key\":5,"), std::string::npos) << f.out;
        EXPECT_NE(f.out.find("\"rowsWritten\":4,"), std::string::npos) << f.out;
        const auto stored = targets();
        for (int id = 1; id <= 30; ++id)
            EXPECT_EQ(stored.at(id), id < 5 ? std::optional<std::string>("ok") : std::nullopt)
                << "batch " << batch << " row " << id;
        // The UPDATEs of the four rows reached the server (one a row, or one for the batch), none
        // for key 5.
        EXPECT_EQ(testsupport::countRequests(db, "sp_execute", std::nullopt, before) +
                      testsupport::countRequests(db, "sp_prepexec", std::nullopt, before),
                  batch == "1" ? 4 : 1)
            << batch;
    }

    makeTable("nvarchar(max)", "varbinary(8)");
    for (int id = 1; id <= 40; ++id)
        addRow(id, utf16le(id % 8 == 0 ? u"ok" : u"much too long"));
    const auto errors =
        std::filesystem::temp_directory_path() / ("qm-errors-" + std::to_string(getpid()));
    const Finished dry = run({"--dry-run", "--json", "--errors", errors.string()});
    EXPECT_EQ(dry.status, 1) << dry.err;
    EXPECT_NE(dry.out.find("\"rowsTooLong\":35,"), std::string::npos) << dry.out;
    EXPECT_NE(dry.err.find("The row with key 1 would be refused: Its result is 13 bytes"),
              std::string::npos)
        << dry.err;
    EXPECT_NE(dry.err.find("and 15 more failures (every one is in " + errors.string() + ")"),
              std::string::npos)
        << dry.err;
    EXPECT_NE(dry.err.find("35 rows too long for the target"), std::string::npos) << dry.err;
    std::ifstream in(errors);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::filesystem::remove(errors);
    ASSERT_EQ(lines.size(), 35u);
    EXPECT_EQ(lines[0].rfind("{\"key\":1,\"range\":null,\"sqlState\":null,\"message\":", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[34].rfind("{\"key\":39,", 0), 0u) << lines[34];
    for (const auto& [id, v] : targets())
        EXPECT_EQ(v, std::nullopt) << id;
}

// Keys held as text that an integer comparison takes for one number: each row gets its own
// bytes, one UPDATE a row and in batches.
TEST_F(RunCommand, TextKeysThatAreOneNumberStayApart) {
    for (const std::string batch : {"1", "100"}) {
        sql.exec("DROP TABLE IF EXISTS t");
        sql.exec("CREATE TABLE t (id nvarchar(20) NOT NULL, src nvarchar(max) NULL, dst "
                 "varbinary(max) NULL)");
        sql.exec("INSERT INTO t (id, src) VALUES (N'7', N'seven'), (N'07', N'oh-seven'), "
                 "(N' 7', N'space-seven')");
        const Finished f = run({"--batch", batch, "--json"});
        EXPECT_EQ(f.status, 0) << f.err;
        EXPECT_NE(f.out.find("\"rowsWritten\":3,"), std::string::npos) << f.out;
        std::map<std::string, std::optional<std::string>> stored;
        for (auto& row : sql.query("SELECT id, dst FROM t"))
            stored[*row[0]] = row[1];
        EXPECT_EQ(stored[std::string("7\0", 2)], "seven") << batch;
        EXPECT_EQ(stored[std::string("0\0"
                                     "7\0",
                                     4)],
                  "oh-seven")
            << batch;
        EXPECT_EQ(stored[std::string(" \0"
                                     "7\0",
                                     4)],
                  "space-seven")
            << batch;
    }
}

// A key that is no integer ends the run in the reading step, after the rows read before it are
// written, in batches as one UPDATE a row.
TEST_F(RunCommand, AKeyThatIsNoIntegerEndsTheRunInTheReadingStep) {
    const struct {
        std::string key, says;
    } bad[] = {{"NULL", "A row has a NULL key"}, {"N'a'", "'a' is not a valid integer value"}};
    for (const std::string batch : {"100", "1"})
        for (const auto& b : bad) {
            sql.exec("DROP TABLE IF EXISTS t");
            sql.exec("CREATE TABLE t (id nvarchar(10) NULL, src nvarchar(max) NULL, dst "
                     "varbinary(max) NULL)");
            for (int id = 1; id <= 60; ++id)
                sql.exec("INSERT INTO t (id, src) VALUES (" +
                         (id == 50 ? b.key : "N'" + std::to_string(id) + "'") + ", N'ok')");
            const Finished f = run({"--batch", batch});
            EXPECT_EQ(f.status, 1) << f.err;
            EXPECT_NE(f.err.find("Reading the rows of \"t\" failed: " + b.says), std::string::npos)
                << batch << "\n"
                << f.err;
            EXPECT_NE(f.err.find("49 rows written"), std::string::npos) << f.err;
        }
}

// Before any UPDATE the command asks the server for the columns: the key as target is refused
// before connecting, a target of another type and the source as target without --in-place after
// it, each with exit status 2 and nothing written; a target that does not exist is said once.
TEST_F(RunCommand, TheTargetIsLookedAtBeforeAnyUpdate) {
    sql.exec("DROP TABLE IF EXISTS t");
    sql.exec("CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL, "
             "num int NULL)");
    for (int id = 1; id <= 50; ++id)
        sql.exec("INSERT INTO t (id, src, num) VALUES (" + std::to_string(id) + ", N'text', 1)");
    const auto requestsBefore = db.server().requestMessages();
    for (const std::string key : {"id", "ID", "id "}) {
        const Finished f = run({"--target", key});
        EXPECT_EQ(f.status, 2) << f.err;
        EXPECT_NE(f.err.find("is the key column"), std::string::npos) << f.err;
    }
    EXPECT_EQ(db.server().requestMessages(), requestsBefore);

    const int executesBefore = executes();
    const struct {
        std::vector<std::string> options;
        int status;
        std::string says;
    } cases[] = {
        {{"--target", "num"}, 2, "The target column \"num\" (int) of table \"t\" is neither"},
        {{"--target", "num", "--dry-run"}, 2, "is neither binary nor character"},
        {{"--target", "src"}, 2, "is the source column"},
        {{"--target", "SRC", "--dry-run"}, 2, "Give --in-place"},
        {{"--target", "nosuch", "--batch", "1000", "--no-guard"},
         1,
         "Looking at the columns of \"t\" failed: Invalid column name 'nosuch'."},
        {{"--target", "nosuch", "--dry-run"}, 1, "Invalid column name 'nosuch'."},
    };
    for (const auto& c : cases) {
        const Finished f = run(c.options);
        EXPECT_EQ(f.status, c.status) << c.says << "\n" << f.err;
        EXPECT_NE(f.err.find(c.says), std::string::npos) << f.err;
        // Said once, not once a row.
        EXPECT_EQ(f.err.find(c.says, f.err.find(c.says) + 1), std::string::npos) << f.err;
    }
    const Finished noted = run({"--target", "src"});
    EXPECT_NE(noted.err.find("will read the bytes written into it as UTF-16 text"),
              std::string::npos)
        << noted.err;
    EXPECT_EQ(executes(), executesBefore);
    for (auto& row : sql.query("SELECT src, dst FROM t")) {
        EXPECT_EQ(row[0], utf16le(u"text"));
        EXPECT_EQ(row[1], std::nullopt);
    }

    // With --in-place the source is rewritten, after the warning.
    const Finished inPlace = run({"--target", "src", "--in-place", "--batch", "7"});
    EXPECT_EQ(inPlace.status, 0) << inPlace.err;
    EXPECT_NE(inPlace.err.find("will read the bytes written into it as UTF-16 text"),
              std::string::npos)
        << inPlace.err;
    for (auto& row : sql.query("SELECT src FROM t"))
        EXPECT_EQ(row[0], "text");
}

// Ctrl+C ends the run after the batch in progress with status 130, and the count it reports is
// what the table holds.
TEST_F(RunCommand, CtrlCEndsTheRunAfterTheBatchInProgress) {
    ChildProcess& child = startALongRun();
    child.interrupt();
    const Finished f = child.wait();
    db.server().setResponseDelay(std::chrono::milliseconds(0));
    EXPECT_EQ(f.status, 130) << f.err;
    EXPECT_NE(f.out.find("\"status\":\"interrupted\""), std::string::npos) << f.out;
    const int rows = written();
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 400);
    EXPECT_NE(f.out.find("\"rowsWritten\":" + std::to_string(rows) + ","), std::string::npos)
        << f.out;
}

// A second Ctrl+C does not wait for a slow server: the batch in flight is cancelled, so it is not
// counted but named as in doubt, and the summary lists the cancelled request.
TEST_F(RunCommand, ASecondCtrlCCancelsTheBatchInFlight) {
    ChildProcess& child = startALongRun();
    // From now on the server would answer only after a minute.
    db.server().setResponseDelay(std::chrono::seconds(60));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    child.interrupt();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    child.interrupt();
    const Finished f = child.wait();
    db.server().setResponseDelay(std::chrono::milliseconds(0));
    EXPECT_EQ(f.status, 130) << f.err;
    EXPECT_NE(f.out.find("\"status\":\"interrupted\""), std::string::npos) << f.out;
    EXPECT_EQ(f.out.find("\"failures\":[]"), std::string::npos) << f.out;
    expectCountIsTheTables(f, 400, "after the second Ctrl+C");
}

// On a terminal the progress line is drawn over itself; elsewhere only the last line is written.
TEST_F(RunCommand, ProgressIsRedrawnOnlyOnATerminal) {
    makeTable();
    addRows(200, u"row");
    db.server().setResponseDelay(std::chrono::milliseconds(5));
    const Finished piped = run({"--batch", "5"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    EXPECT_NE(piped.err.find("200 rows written in "), std::string::npos) << piped.err;

    PseudoTerminal terminal;
    const Finished onTerminal =
        clitest::run("/bin/sh", {"-c", shellLine({"--batch", "5"}) + " 2>" + terminal.path()},
                     {kPasswordVariable});
    db.server().setResponseDelay(std::chrono::milliseconds(0));
    const std::string shown = terminal.close();
    EXPECT_EQ(onTerminal.status, 0) << onTerminal.err;
    EXPECT_NE(shown.find(" of 200 rows"), std::string::npos) << shown;
    EXPECT_NE(shown.find('\r'), std::string::npos) << shown;
    EXPECT_NE(shown.find("200 rows written in "), std::string::npos) << shown;
}

// The password reaches the server but never the process list, the output or the error text.
TEST_F(RunCommand, ThePasswordStaysOutOfSightWhereverItComesFrom) {
    makeTable();
    addRows(50, u"x");
    const auto folder = testsupport::makeScratchFolder("qm-pw");
    const auto file = folder / "password";
    std::ofstream(file) << TestServer::kPassword << "\r\n";

    db.server().setResponseDelay(std::chrono::milliseconds(10));
    ChildProcess child(kProgram, args({"--password-file", file.string(), "--batch", "1"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const std::string listed = child.commandLine();
    const Finished fromFile = child.wait();
    db.server().setResponseDelay(std::chrono::milliseconds(0));
    EXPECT_FALSE(testsupport::removeScratchFolder(folder));
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_NE(listed.find("--password-file"), std::string::npos) << listed;
    EXPECT_EQ(listed.find(TestServer::kPassword), std::string::npos);

    const Finished fromEnvironment = run({"--json"});
    EXPECT_EQ(fromEnvironment.status, 0) << fromEnvironment.err;
    const Finished refused =
        clitest::run(kProgram, args({"--json"}), {"QUILLMARK_PASSWORD=Not-The-Pw9"});
    EXPECT_EQ(refused.status, 1);
    for (const Finished* f : {&fromFile, &fromEnvironment, &refused}) {
        EXPECT_EQ(f->out.find(TestServer::kPassword), std::string::npos) << f->out;
        EXPECT_EQ(f->err.find(TestServer::kPassword), std::string::npos) << f->err;
        EXPECT_EQ(f->err.find("Not-The-Pw9"), std::string::npos) << f->err;
    }
    // No option takes a password, and the refusal does not repeat it.
    for (const std::vector<std::string>& option :
         {std::vector<std::string>{"--password", "Opt-Pw-77"},
          {"--password=Opt-Pw-77"},
          {"-P", "Opt-Pw-77"},
          {"-POpt-Pw-77"}}) {
        const Finished asOption = clitest::run(kProgram, args(option));
        EXPECT_EQ(asOption.status, 2) << option[0];
        EXPECT_NE(asOption.err.find("never an option"), std::string::npos) << asOption.err;
        EXPECT_EQ(asOption.err.find("Opt-Pw-77"), std::string::npos) << asOption.err;
    }
}

// The password file's first line is the password: not a byte-order mark before it nor the line
// end after it; a folder is no password file.
TEST_F(RunCommand, ThePasswordFileHoldsThePasswordAndNothingElse) {
    makeTable();
    addRow(1, utf16le(u"pw"));
    const auto dir =
        std::filesystem::temp_directory_path() / ("qm-pwf-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string pw = TestServer::kPassword;
    const struct {
        std::string name, content;
    } files[] = {{"crlf", pw + "\r\nsecond line\r\n"},
                 {"lf", pw + "\n"},
                 {"none", pw},
                 {"bom-crlf", "\xEF\xBB\xBF" + pw + "\r\n"},
                 {"bom", "\xEF\xBB\xBF" + pw}};
    for (const auto& file : files) {
        std::ofstream(dir / file.name, std::ios::binary) << file.content;
        const Finished f =
            clitest::run(kProgram, args({"--password-file", (dir / file.name).string()}));
        EXPECT_EQ(f.status, 0) << file.name << "\n" << f.err;
    }
    const Finished folder = clitest::run(kProgram, args({"--password-file", dir.string()}));
    EXPECT_EQ(folder.status, 2) << folder.err;
    EXPECT_NE(
        folder.err.find("Cannot read the password file \"" + dir.string() + "\": it is a folder."),
        std::string::npos)
        << folder.err;
    std::filesystem::remove_all(dir);
}

// With nothing else given and a terminal at hand, the password is asked for there, and what is
// typed is not echoed.
TEST_F(RunCommand, ThePasswordIsAskedOnTheTerminalWithoutEcho) {
    makeTable();
    addRow(1, utf16le(u"typed"));
    PseudoTerminal terminal("Password for quill: ", std::string(TestServer::kPassword) + "\n");
    const Finished f = clitest::run(
        "/bin/sh", {"-c", shellLine({}) + " <" + terminal.path() + " 2>" + terminal.path()});
    const std::string shown = terminal.close();
    EXPECT_EQ(f.status, 0) << shown;
    EXPECT_NE(shown.find("Password for quill: "), std::string::npos) << shown;
    EXPECT_EQ(shown.find(TestServer::kPassword), std::string::npos) << shown;
    EXPECT_EQ(targets()[1], "typed");
}

// --dry-run writes nothing and counts the code units as the conversion treats them.
TEST_F(RunCommand, ADryRunWritesNothingAndCountsWhatTheConversionLoses) {
    makeTable();
    addRow(1, utf16le(u"AB\u00e9"));         // 3 held
    addRow(2, utf16le(u"\u0100\u0101"));     // 2 best fit (A, a)
    addRow(3, utf16le(u"\u65e5\U0001F600")); // 3 default (one kanji, two surrogate halves)
    addRow(4, std::nullopt);
    const Finished f = run({"--dry-run", "--json"});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_NE(f.out.find("\"status\":\"dry-run\""), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("\"rowsWritten\":0,"), std::string::npos) << f.out;
    EXPECT_NE(
        f.out.find("\"codeUnits\":{\"total\":8,\"exact\":3,\"bestFit\":2,\"defaultCharacter\":3,"),
        std::string::npos)
        << f.out;
    EXPECT_NE(f.err.find("3 held exactly, 2 to a best-fit character, 3 to the default character"),
              std::string::npos)
        << f.err;
    for (const auto& [id, v] : targets())
        EXPECT_EQ(v, std::nullopt) << id;
}

// The fields can come from the window's settings file; options override it.
TEST_F(RunCommand, TakesTheFieldsFromTheWindowsSettingsFile) {
    makeTable();
    sql.exec(
        "CREATE TABLE other (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    sql.exec("INSERT INTO other (id, src) VALUES (1, N'set')");
    addRow(1, utf16le(u"opt"));
    const auto folder = testsupport::makeScratchFolder("qm-settings");
    const auto file = folder / "quillmark.txt";
    std::ofstream(file, std::ios::binary)
        << "\xEF\xBB\xBF[frmMain]\r\nFormVersion=0\r\nedtColKey_Text=id\r\n"
        << "edtColSource_Text=src\r\nedtColTarget_Text=dst\r\nedtDB_Text=" << TestServer::kDatabase
        << "\r\nedtLogin_Text=" << TestServer::kLogin << "\r\nedtServer_Text=" << db.serverName()
        << "\r\nedtTable_Text=other\r\nrbAuthSQL_Checked=TRUE\r\n"
        << "rbAuthWin_Checked=FALSE\r\n\r\n";
    const auto before = std::filesystem::last_write_time(file);
    Finished f = clitest::run(kProgram, {"--settings", file.string(), "--code-page", "1252"},
                              {kPasswordVariable});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(sql.query("SELECT dst FROM other")[0][0], "set");
    f = clitest::run(kProgram, {"--settings", file.string(), "--table", "t", "--code-page", "1252"},
                     {kPasswordVariable});
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(targets()[1], "opt");
    EXPECT_EQ(std::filesystem::last_write_time(file), before); // read, never written
    EXPECT_FALSE(testsupport::removeScratchFolder(folder));
}

// Bad options and unreadable settings: exit status 2 and a message naming what is wrong, before
// anything reaches the server.
TEST_F(RunCommand, BadOptionsAndSettingsGiveStatusTwo) {
    const auto dir = testsupport::makeScratchFolder("qm-bad");
    std::ofstream(dir / "version.txt") << "[frmMain]\nFormVersion=zero\n";
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--batch", "0", "--table", "t", "--key", "k", "--source", "s", "--target", "d"},
         "--batch"},
        {{"--jobs", "x", "--table", "t", "--key", "k", "--source", "s", "--target", "d"}, "--jobs"},
        {{"--code-page", "437", "--table", "t", "--key", "k", "--source", "s", "--target", "d"},
         "--code-page 437"},
        {{"--auth", "kerberos", "--table", "t", "--key", "k", "--source", "s", "--target", "d"},
         "--auth"},
        {{"--table", "t", "--key", "k", "--source", "s"}, "--target"},
        {{"--settings", (dir / "missing.txt").string()}, "missing.txt"},
        {{"--settings", dir.string()},
         "quillmark-run: Cannot read the settings file \"" + dir.string() +
             "\": it is not a file.\n"},
        {{"--settings", (dir / "version.txt").string()}, "FormVersion"},
        {{"--table", "t", "--key", "k", "--source", "s", "--target", "d", "--auth", "sql",
          "--password-file", (dir / "none").string()},
         "password file"},
        {{"--no-such-option"}, "--no-such-option"},
    };
    const auto requestsBefore = db.server().requestMessages();
    for (const auto& c : cases) {
        const Finished f = clitest::run(kProgram, c.args);
        EXPECT_EQ(f.status, 2) << c.says << "\n" << f.err;
        EXPECT_NE(f.err.find(c.says), std::string::npos) << f.err;
        // With --json the end is told there too.
        auto withJson = c.args;
        withJson.push_back("--json");
        const Finished j = clitest::run(kProgram, withJson);
        EXPECT_EQ(j.status, 2) << c.says;
        EXPECT_EQ(j.out.rfind("{\"status\":\"bad-request\",\"exitStatus\":2,\"message\":[\"", 0),
                  0u)
            << c.says << "\n"
            << j.out;
        EXPECT_NE(j.out.find("}\n"), std::string::npos) << j.out;
    }
    EXPECT_EQ(db.server().requestMessages(), requestsBefore);
    EXPECT_FALSE(testsupport::removeScratchFolder(dir));
}

// A failure in one key range stops the others after their batch and names its range.
TEST_F(RunCommand, AFailureInOneRangeIsReportedWithItsRange) {
    makeTable("nvarchar(max)", "varbinary(4)");
    for (int id = 1; id <= 400; ++id)
        addRow(id, utf16le(id == 350 ? u"far too long" : u"ok"));
    const Finished f = run({"--jobs", "4", "--batch", "5", "--rows-per-job", "1"});
    EXPECT_EQ(f.status, 1) << f.err;
    EXPECT_NE(f.err.find("Writing the row with key 350 failed (keys in [301, ...)): Its result is"),
              std::string::npos)
        << f.err;
    auto stored = targets();
    EXPECT_EQ(stored[349], "ok");
    EXPECT_EQ(stored[351], std::nullopt);
    EXPECT_NE(f.err.find(std::to_string(written()) + " rows written"), std::string::npos) << f.err;
}

// The link cut at byte offsets inside batches that hold long values (longer than a batch's
// buffers, so they go on their own): the rows the summary counts are exactly the rows the server
// has, and every row before the failure is written. A batch whose answer the cut took is named as
// in doubt, with its keys; every row before it is written and counted, none after it is written.
TEST_F(RunCommand, ALinkCutInsideABatchCountsExactlyTheRowsTheServerHas) {
    constexpr int kRows = 400;
    makeTable();
    for (int id = 1; id <= kRows; ++id)
        addRow(id, utf16le(id % 97 == 0 ? std::u16string(8100, u'L')
                                        : u"row " + std::u16string(1, u'a' + id % 26)));
    const struct {
        std::vector<std::string> options;
        std::size_t from, to, step;
        std::vector<int> starts; // of the key ranges
    } ways[] = {{{"--batch", "100"}, 6000, 40000, 1700, {1}},
                {{"--batch", "100", "--write", "rows"}, 6000, 40000, 4900, {1}},
                {{"--batch", "10", "--jobs", "3", "--rows-per-job", "1"},
                 5000,
                 20000,
                 2500,
                 {1, 135, 269}}};
    for (const auto& way : ways) {
        int rolledBack = 0;
        for (std::size_t cut = way.from; cut <= way.to; cut += way.step) {
            sql.exec("UPDATE t SET dst = NULL");
            testsupport::CutProxy proxy(db.port(), cut);
            auto options = way.options;
            options.insert(options.end(), {"--server", proxy.serverName(), "--json"});
            const Finished f = run(options);
            const std::string label =
                way.options.back() + " cut at " + std::to_string(cut) + "\n" + f.err + f.out;
            ASSERT_GE(proxy.cuts(), 1) << label;
            EXPECT_EQ(f.status, 1) << label;
            EXPECT_NE(f.err.find("The connection to the server was lost."), std::string::npos)
                << label;
            expectCountIsTheTables(f, kRows, label, way.starts);
            if (jsonNumber(f.out, "rowsInDoubt").value_or(0) > 0) {
                EXPECT_NE(f.err.find(" was in flight when the link was lost and may "),
                          std::string::npos)
                    << label;
            }
            // A batch whose transaction the cut ended is named as rolled back, and none of it
            // is written (expectCountIsTheTables: nothing after the rows counted). A range ends
            // one way or the other: rolled back, or its COMMIT in doubt.
            const auto occurrences = [&](const std::string& text, const std::string& what) {
                std::size_t n = 0;
                for (auto at = text.find(what); at != std::string::npos;
                     at = text.find(what, at + what.size()))
                    ++n;
                return n;
            };
            const std::size_t rolled = occurrences(f.err, "rolled back by the server");
            if (rolled > 0) {
                ++rolledBack;
                EXPECT_LE(rolled + occurrences(f.out, "\"cause\":"), way.starts.size()) << label;
            }
        }
        // Most cuts land in a batch's UPDATE, whose transaction the server then rolls back.
        EXPECT_GT(rolledBack, 0) << way.options.back();
    }
}

// A server that refuses the set-based UPDATE itself gets the same rows one UPDATE a row, said once
// however many jobs met the refusal; every row is written and counted.
TEST_F(RunCommand, AServerWithoutTheSetBasedFormGetsARowAStatement) {
    makeTable();
    addRows(300, u"row");
    db.server().setRefuseUpdateFrom(true);
    const Finished f = run({"--batch", "10", "--jobs", "2", "--rows-per-job", "1", "--json"});
    db.server().setRefuseUpdateFrom(false);
    EXPECT_EQ(f.status, 0) << f.err;
    const std::string told = "The server refused the set-based UPDATE (Incorrect syntax near "
                             "'FROM'.); the rows went one UPDATE a row, as with --write rows.";
    const auto at = f.err.find(told);
    EXPECT_NE(at, std::string::npos) << f.err;
    EXPECT_EQ(f.err.find(told, at + 1), std::string::npos) << f.err;
    EXPECT_EQ(expectCountIsTheTables(f, 300, "refused set form"), 300);
    EXPECT_EQ(written(), 300);
}

// Another session that reads a row of the batch in flight waits for its commit and then sees the
// committed bytes: the batch's locks are held until then. The batch's rows go in one set-based
// UPDATE, then its long value (which the stand-in stalls) on its own, then the commit.
TEST_F(RunCommand, AnotherSessionReadingARowOfTheBatchInFlightWaitsForItsCommit) {
    makeTable();
    for (int id = 1; id <= 10; ++id)
        addRow(id,
               utf16le(id == 6 ? std::u16string(8100, u'L')
                               : u"row " + std::u16string(1, static_cast<char16_t>(u'a' + id))));
    db.server().setStallAtUpdate(1);
    const auto before = db.server().requests().size();
    ChildProcess child(kProgram, args({"--batch", "10", "--json"}), {kPasswordVariable});
    // Both UPDATEs of the transaction have reached the server: the set-based one and the stalled
    // long value's.
    for (int i = 0;
         i < 1000 && testsupport::countRequests(db, "sp_prepexec", std::nullopt, before) < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(testsupport::countRequests(db, "sp_prepexec", std::nullopt, before), 2)
        << "the long value's UPDATE never reached the server";
    auto read = std::async(std::launch::async, [&] {
        testsupport::odbc::Connection reader{db.connectionString()};
        return reader.query("SELECT dst FROM t WHERE id = 3").at(0).at(0);
    });
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
        << "the read of a row of the batch in flight did not wait for its commit";
    db.server().setStallAtUpdate(-1);
    ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the read did not end after the commit";
    EXPECT_EQ(read.get(), std::optional<std::string>("row d"));
    const Finished f = finishWithin(child, std::chrono::seconds(20), "the stall's end");
    EXPECT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(written(), 10);
}

// Another session holds a lock on a page the count, the key bounds or the read needs: the first
// interrupt (Ctrl+C, SIGTERM, SIGHUP) ends the run at once, since nothing is written yet; its exit
// status names the signal and the summary and the JSON follow.
TEST_F(RunCommand, AnInterruptEndsARunWaitingBeforeItsFirstRow) {
    makeTable();
    addRows(400, u"row");
    const struct {
        std::vector<std::string> options;
        int signal;
        int status;
    } cases[] = {
        {{}, SIGINT, 130},
        {{"--jobs", "3"}, SIGTERM, 143},
        {{"--no-count"}, SIGHUP, 129},
    };
    for (const auto& c : cases) {
        const std::string label = c.options.empty() ? "the count" : c.options[0];
        sql.exec("UPDATE t SET dst = NULL");
        RowLock lock(db.connectionString(), "UPDATE t SET dst = 0x00 WHERE id = 300");
        const std::size_t before = db.server().requests().size();
        auto options = c.options;
        options.push_back("--json");
        ChildProcess child(kProgram, args(options), {kPasswordVariable});
        // The count and the bounds are one SELECT; without them it is the read's cursor.
        ASSERT_TRUE(waitForRequest([&, seen = std::size_t{0}](
                                       const standin::RequestRecord& r) mutable {
            return ++seen > before &&
                   (r.sql.find("COUNT_BIG") != std::string::npos || r.procedure == "sp_cursoropen");
        })) << label;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_FALSE(child.ended()) << label << " did not wait for the lock";
        child.signal(c.signal);
        const Finished f = finishWithin(child, std::chrono::seconds(20), "the signal");
        lock.release();
        EXPECT_EQ(f.status, c.status) << label << "\n" << f.err;
        EXPECT_NE(f.out.find("\"status\":\"interrupted\""), std::string::npos) << label << f.out;
        EXPECT_NE(f.out.find("\"rowsWritten\":0,"), std::string::npos) << label << f.out;
        EXPECT_EQ(written(), 0) << label;
    }

    // A login the server is slow to answer cannot be cancelled: the run ends without it.
    db.server().setResponseDelay(std::chrono::seconds(8));
    ChildProcess child(kProgram, args({"--json"}), {kPasswordVariable});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_FALSE(child.ended()) << "the login did not wait";
    child.interrupt();
    const Finished f = finishWithin(child, std::chrono::seconds(6), "Ctrl+C during the login");
    db.server().setResponseDelay(std::chrono::milliseconds(0));
    EXPECT_EQ(f.status, 130) << f.err;
    EXPECT_NE(f.out.find("\"status\":\"interrupted\""), std::string::npos) << f.out;
    EXPECT_NE(f.err.find("The run was interrupted before it wrote any row"), std::string::npos)
        << f.err;
}

// A batch whose UPDATE waits for a lock (the stand-in's stalled UPDATE): the first interrupt lets
// it finish, then the run ends with every row counted; a second one cancels it, the server rolls
// the batch back, and it is named so while the rows before it are counted. Either way the count
// is the table's. For both forms of the batch: the stand-in stalls the second batch's first
// UPDATE statement (one a batch, or one a row).
TEST_F(RunCommand, InterruptsDuringABatchThatWaitsForALock) {
    makeTable();
    addRows(400, u"row");
    const struct {
        std::string write;
        int stallAt;    // UPDATE statements of the session before the stalled one
        int executesIn; // sp_execute calls the server has seen when it stalls
    } forms[] = {{"rows", 150, 151}, {"set", 1, 1}};
    const struct {
        std::vector<int> signals;
        int status;
    } cases[] = {{{SIGTERM}, 143}, {{SIGINT}, 130}, {{SIGINT, SIGINT}, 130}};
    for (const auto& form : forms) {
        for (const auto& c : cases) {
            const std::string label = "--write " + form.write + ", " +
                                      std::to_string(c.signals.size()) + " signal(s) " +
                                      std::to_string(c.signals[0]);
            sql.exec("UPDATE t SET dst = NULL");
            db.server().setStallAtUpdate(form.stallAt);
            const int before = executes();
            ChildProcess child(
                kProgram, args({"--batch", "100", "--write", form.write, "--no-count", "--json"}),
                {kPasswordVariable});
            for (int i = 0; i < 1000 && executes() < before + form.executesIn; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_GE(executes(), before + form.executesIn)
                << label << ": the second batch never reached the server";
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            for (const int signal : c.signals) {
                child.signal(signal);
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
            }
            if (c.signals.size() == 1) {
                ASSERT_FALSE(child.ended())
                    << label << ": the batch in progress was not waited for";
                db.server().setStallAtUpdate(-1); // the lock goes: the batch can finish
            }
            const Finished f = finishWithin(child, std::chrono::seconds(20), "the last signal");
            db.server().setStallAtUpdate(-1);
            EXPECT_EQ(f.status, c.status) << label << "\n" << f.err;
            const long long counted = expectCountIsTheTables(f, 400, label);
            EXPECT_EQ(jsonNumber(f.out, "rowsInDoubt"), 0) << label << f.out;
            if (c.signals.size() == 1) {
                EXPECT_EQ(counted, 200) << label << f.out;
            } else {
                // The cancelled batch is rolled back whole; those before it are written and
                // counted.
                EXPECT_EQ(counted, 100) << label << f.out;
                EXPECT_NE(f.err.find("The batch of keys 101 to 200 (100 rows) in flight was "
                                     "rolled back by the server: none of it is written."),
                          std::string::npos)
                    << label << f.err;
            }
        }
    }
}

// Rows deleted after the read has taken them but before their UPDATE: the UPDATE matches nothing,
// and the key is listed instead of counted, in batches (where the server's count for the batch
// gives it away) and one UPDATE per row.
TEST_F(RunCommand, AKeyWhoseRowIsGoneIsListedNotCounted) {
    const struct {
        std::string batch;
        int delay; // ms per answer: the deletes land while several round trips remain before them
    } cases[] = {{"10", 60}, {"1", 15}};
    for (const auto& [batch, delay] : cases) {
        makeTable();
        addRows(64, u"row"); // one block of the read
        const int before = executes();
        db.server().setResponseDelay(std::chrono::milliseconds(delay));
        ChildProcess child(kProgram, args({"--batch", batch, "--json"}), {kPasswordVariable});
        for (int i = 0; i < 1000 && executes() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GT(executes(), before) << "no UPDATE reached the server";
        sql.exec("DELETE FROM t WHERE id = 55");
        sql.exec("DELETE FROM t WHERE id = 56");
        const Finished f = finishWithin(child, std::chrono::seconds(60), "its start");
        db.server().setResponseDelay(std::chrono::milliseconds(0));
        // Rows that could not be written as read make the run's status 1.
        EXPECT_EQ(f.status, 1) << batch << "\n" << f.err;
        EXPECT_EQ(written(), 62) << batch;
        EXPECT_NE(f.out.find("\"rowsWritten\":62,"), std::string::npos) << batch << f.out;
        EXPECT_NE(f.out.find("\"unmatchedKeys\":[55,56]"), std::string::npos) << batch << f.out;
        EXPECT_NE(f.err.find("No row with these keys any more (deleted or given another key "
                             "since they were read), so nothing was written for them: 55, 56"),
                  std::string::npos)
            << batch << f.err;
        EXPECT_NE(f.err.find("62 rows written in "), std::string::npos) << batch << f.err;
    }
}

} // namespace

// With key ranges, a row refused in one range stops the others after their batch in progress:
// none runs on to its end, and the summary counts what the table holds.
TEST_F(RunCommand, ARefusedRowInOneRangeStopsTheOthers) {
    constexpr int kRows = 1200;
    makeTable("nvarchar(max)", "varbinary(4)");
    for (int id = 1; id <= kRows; ++id)
        addRow(id, utf16le(id == 1 ? u"far too long" : u"ok"));
    // Every answer a little late: the other range, at its first batches when the refusal comes,
    // would take seconds to run to its end.
    db.server().setResponseDelay(std::chrono::milliseconds(10));
    const Finished f = run({"--jobs", "2", "--batch", "5", "--rows-per-job", "1", "--json"});
    db.server().setResponseDelay(std::chrono::milliseconds(0));
    EXPECT_EQ(f.status, 1) << f.err;
    EXPECT_NE(f.err.find("Writing the row with key 1 failed (keys in [..., "), std::string::npos)
        << f.err;
    const auto stored = targets();
    EXPECT_EQ(stored.at(1), std::nullopt);
    EXPECT_EQ(stored.at(kRows), std::nullopt) << "the other range ran to its end";
    EXPECT_EQ(jsonNumber(f.out, "rowsWritten"), written()) << f.out;
}

// After one interrupt the batch in progress goes on; a failure of it (the link lost while it
// waits for a lock) is told in its own words, not as a cancel by a second interrupt that never
// came.
TEST_F(RunCommand, AFailureAfterOneInterruptIsToldInItsOwnWords) {
    makeTable();
    addRows(400, u"row");
    db.server().setStallAtUpdate(1);
    const int before = executes();
    ChildProcess child(kProgram, args({"--batch", "100", "--no-count", "--json"}),
                       {kPasswordVariable});
    for (int i = 0; i < 1000 && executes() < before + 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(executes(), before + 1) << "the second batch never reached the server";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    child.interrupt();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_FALSE(child.ended()) << "the batch in progress was not waited for";
    db.server().setDropAfterUpdates(0); // the lock goes, and with it the link
    db.server().setStallAtUpdate(-1);
    const Finished f = finishWithin(child, std::chrono::seconds(20), "the interrupt");
    db.server().setDropAfterUpdates(-1);
    EXPECT_NE(f.err.find("The connection to the server was lost."), std::string::npos) << f.err;
    EXPECT_EQ(f.err.find("second interrupt"), std::string::npos) << f.err;
    EXPECT_EQ(jsonNumber(f.out, "rowsWritten"), written()) << f.out;
}
