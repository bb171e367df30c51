// quillmark-run's options about the table's schema, the time-outs and encryption, each shown by a
// run over the real driver against the stand-in.
#include "ChildProcess.h"
#include "Hex.h"
#include "OdbcClient.h"
#include "Tap.h"
#include "TestCertificate.h"
#include "Utf16Le.h"
#include "standin/TestServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using clitest::Finished;
using standin::TestServer;
using testsupport::hex;
using testsupport::utf16le;

const std::string kProgram = QUILLMARK_RUN;
const std::string kPasswordVariable = std::string("QUILLMARK_PASSWORD=") + TestServer::kPassword;

// The options of a run over `table` on 127.0.0.1:`port`, code page 1252, then `more`.
std::vector<std::string> runArgs(std::uint16_t port, const std::string& table,
                                 const std::vector<std::string>& more) {
    std::vector<std::string> a = {"-S",          "127.0.0.1," + std::to_string(port),
                                  "-d",          TestServer::kDatabase,
                                  "-U",          TestServer::kLogin,
                                  "--table",     table,
                                  "--key",       "id",
                                  "--source",    "src",
                                  "--target",    "dst",
                                  "--code-page", "1252"};
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

Finished run(std::uint16_t port, const std::string& table, const std::vector<std::string>& more) {
    return clitest::run(kProgram, runArgs(port, table, more), {kPasswordVariable});
}

bool says(const Finished& f, const std::string& words) {
    return f.err.find(words) != std::string::npos;
}

// `count` rows in `table` (already named as SQL would), each source "row <id>" in UTF-16.
void fill(testsupport::odbc::Connection& sql, const std::string& table, int count) {
    sql.exec("CREATE TABLE " + table +
             " (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    for (int id = 1; id <= count; ++id)
        sql.exec("INSERT INTO " + table + " (id, src) VALUES (" + std::to_string(id) + ", 0x" +
                 hex(utf16le(u"row " + std::u16string(1, static_cast<char16_t>(u'0' + id % 10)))) +
                 ")");
}

// The ids whose target is set.
std::vector<int> written(testsupport::odbc::Connection& sql, const std::string& table) {
    std::vector<int> ids;
    for (auto& row : sql.query("SELECT id, dst FROM " + table))
        if (row[1])
            ids.push_back(*reinterpret_cast<const int*>(row[0]->data()));
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<int> range(int from, int to) {
    std::vector<int> ids;
    for (int id = from; id <= to; ++id)
        ids.push_back(id);
    return ids;
}

// A schema and a table whose names hold a dot and a closing bracket, beside a table of the same
// name in dbo: every statement the command sends names [schema].[table], each part delimited on
// its own, on every read and write path.
TEST(Schema, EveryStatementNamesTheSchemaAndTheTable) {
    TestServer db;
    testsupport::odbc::Connection sql(db.connectionString());
    sql.exec("CREATE SCHEMA [sales.eu]]]");
    const std::string qualified = "[sales.eu]]].[texts.v2]]]";
    const struct {
        std::vector<std::string> options;
    } ways[] = {{{"--batch", "1"}}, {{"--batch", "100"}}, {{"--jobs", "2"}}, {{"--dry-run"}}};
    for (const auto& way : ways) {
        const std::string label = way.options[0];
        sql.exec("DROP TABLE IF EXISTS " + qualified);
        sql.exec("DROP TABLE IF EXISTS [texts.v2]]]");
        fill(sql, qualified, 30);
        fill(sql, "[texts.v2]]]", 5);
        const std::size_t before = db.server().requests().size();
        auto options = way.options;
        options.insert(options.end(), {"--schema", "sales.eu]"});
        const Finished f = run(db.port(), "texts.v2]", options);
        EXPECT_EQ(f.status, 0) << label << "\n" << f.err;
        const bool dry = label == "--dry-run";
        // The count (or the key's bounds), the look at the columns, the SELECT and the UPDATE.
        const auto requests = db.server().requests();
        int naming = 0, other = 0;
        for (std::size_t i = before; i < requests.size(); ++i) {
            const std::string& text = requests[i].sql;
            if (text.find(" FROM ") == std::string::npos &&
                text.find("UPDATE") == std::string::npos)
                continue;
            (text.find(qualified) != std::string::npos ? naming : other) += 1;
        }
        EXPECT_GE(naming, dry ? 3 : 4) << label;
        EXPECT_EQ(other, 0) << label;

        EXPECT_EQ(written(sql, qualified), dry ? std::vector<int>{} : range(1, 30)) << label;
        EXPECT_EQ(written(sql, "[texts.v2]]]"), std::vector<int>{}) << label;
        if (!dry) {
            const auto rows = sql.query("SELECT dst FROM " + qualified + " WHERE id = 7");
            EXPECT_EQ(rows.at(0)[0], std::optional<std::string>("row 7")) << label;
        }
    }

    // An unknown schema is the server's to refuse, in its own words.
    const Finished f = run(db.port(), "texts.v2]", {"--schema", "nope"});
    EXPECT_EQ(f.status, 1) << f.err;
    EXPECT_TRUE(says(f, "Invalid object name 'nope.texts.v2]'.")) << f.err;
    EXPECT_TRUE(says(f, "\"nope\".\"texts.v2]\"")) << f.err;
    // Without --schema the whole name is one identifier, as in the window.
    const Finished one = run(db.port(), "sales.eu].texts.v2]", {});
    EXPECT_EQ(one.status, 1) << one.err;
    EXPECT_TRUE(says(one, "Invalid object name 'sales.eu].texts.v2]'.")) << one.err;
}

// Another session read row 150 under REPEATABLE READ and keeps its transaction open: the UPDATE
// of that row waits --lock-timeout, then the server's 1222 ends the run, named by the key, with
// every row before it written.
TEST(LockTimeout, ARowLockedLongerFailsWithItsKey) {
    standin::Config config = TestServer::defaultConfig();
    config.rowsPerPage = 1; // the lock is the row's alone
    TestServer db(config);
    testsupport::odbc::Connection sql(db.connectionString());
    const struct {
        std::string batch;
        std::vector<int> written; // besides rows 1 to 149
    } cases[] = {{"1", {}}, {"100", range(151, 200)}};
    for (const auto& c : cases) {
        sql.exec("DROP TABLE IF EXISTS t");
        fill(sql, "t", 300);
        testsupport::odbc::Connection holder(db.connectionString());
        holder.exec("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
        holder.exec("BEGIN TRANSACTION");
        ASSERT_EQ(holder.query("SELECT src FROM t WHERE id = 150").size(), 1u);

        const std::size_t before = db.server().requests().size();
        const Finished f = run(db.port(), "t", {"--batch", c.batch, "--lock-timeout", "200"});
        EXPECT_EQ(f.status, 1) << c.batch << "\n" << f.err;
        EXPECT_TRUE(says(f, "Writing the row with key 150 failed")) << f.err;
        EXPECT_TRUE(says(f, "Lock request time out period exceeded.")) << f.err;
        std::vector<int> expected = range(1, 149);
        expected.insert(expected.end(), c.written.begin(), c.written.end());
        EXPECT_EQ(written(sql, "t"), expected) << c.batch;
        int set = 0;
        const auto requests = db.server().requests();
        for (std::size_t i = before; i < requests.size(); ++i)
            set += requests[i].sql.find("SET LOCK_TIMEOUT 200") != std::string::npos;
        EXPECT_GE(set, 1) << c.batch;
        holder.exec("COMMIT");
    }
}

// A row another session changed and has not committed cannot even be read: with --lock-timeout
// the run ends in the reading step, in the server's words.
TEST(LockTimeout, ARowChangedAndNotCommittedEndsTheReading) {
    TestServer db;
    testsupport::odbc::Connection sql(db.connectionString());
    fill(sql, "t", 20);
    testsupport::odbc::Connection holder(db.connectionString());
    holder.exec("BEGIN TRANSACTION");
    holder.exec("UPDATE t SET src = NULL WHERE id = 15");
    const Finished f = run(db.port(), "t", {"--lock-timeout", "100", "--no-count"});
    EXPECT_EQ(f.status, 1) << f.err;
    EXPECT_TRUE(says(f, "Reading the rows of \"t\" failed")) << f.err;
    EXPECT_TRUE(says(f, "Lock request time out period exceeded.")) << f.err;
    holder.exec("ROLLBACK");
}

// A server that takes the connection and never answers: the sign-in gives up after
// --login-timeout and says so.
TEST(LoginTimeout, ASilentServerIsGivenUpAfterTheTimeGiven) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const Finished f = run(ntohs(addr.sin_port), "t", {"-l", "1"});
    ::close(listener);
    EXPECT_EQ(f.status, 1) << f.err;
    EXPECT_TRUE(says(f, "did not answer the login on port " + std::to_string(ntohs(addr.sin_port)) +
                            " within 1 seconds"))
        << f.err;
}

// The command's encryption options against each encryption a server offers, watched by a tap
// between the driver and the server: the password never travels readable, and the statements
// (which name the table) only where the session is not encrypted.
struct EncryptionCase {
    const char* name;
    standin::Encryption server;
    std::vector<std::string> options;
    bool connects;
    bool statementsInClear;
};
void PrintTo(const EncryptionCase& c, std::ostream* os) {
    *os << c.name;
}

class Encryption : public testing::TestWithParam<EncryptionCase> {};

TEST_P(Encryption, ThePasswordNeverAndTheStatementsOnlyWhereAllowedTravelReadable) {
    if (auto missing = testsupport::TestCertificate::missingTools())
        GTEST_SKIP() << *missing;
    const EncryptionCase& c = GetParam();
    testsupport::TestCertificate certificate;
    auto config = TestServer::defaultConfig();
    config.encryption = c.server;
    config.certificateFile = certificate.certificateFile();
    config.keyFile = certificate.keyFile();
    TestServer db(config);
    testsupport::odbc::Connection sql(db.connectionString());
    const std::string table = "marker_of_the_statements";
    fill(sql, table, 3);
    const std::size_t loginsBefore = db.server().logins().size();

    Finished f;
    std::string wire;
    {
        testsupport::Tap tap(db.port());
        f = run(tap.port(), table, c.options);
        wire = tap.seen();
    }
    EXPECT_EQ(f.status, c.connects ? 0 : 1) << f.err;
    EXPECT_EQ(written(sql, table).size(), c.connects ? 3u : 0u);
    EXPECT_EQ(wire.find(utf16le(std::u16string(u"Stand-in-Pw1"))), std::string::npos);
    EXPECT_EQ(wire.find(testsupport::obfuscatedInLogin(TestServer::kPassword)), std::string::npos);
    EXPECT_EQ(wire.find(utf16le(std::u16string(table.begin(), table.end()))) != std::string::npos,
              c.statementsInClear);
    const auto logins = db.server().logins();
    for (std::size_t i = loginsBefore; i < logins.size(); ++i)
        EXPECT_TRUE(logins[i].encrypted);
    if (!c.connects) {
        EXPECT_TRUE(says(f, "Connecting to the server failed: The whole session was to be "
                            "encrypted, and no encrypted session could be set up"))
            << f.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Encryption,
    testing::Values(
        // The server encrypts the login only, and the driver's default keeps to that.
        EncryptionCase{"LoginOnly", standin::Encryption::LoginOnly, {}, true, true},
        EncryptionCase{
            "LoginOnlyEncrypt", standin::Encryption::LoginOnly, {"--encrypt"}, true, false},
        // FreeTDS checks no certificate without a CA file: trusting it changes nothing there.
        EncryptionCase{"LoginOnlyEncryptTrusted",
                       standin::Encryption::LoginOnly,
                       {"--encrypt", "--trust-server-certificate"},
                       true,
                       false},
        EncryptionCase{"On", standin::Encryption::On, {}, true, false},
        EncryptionCase{
            "RequiredEncrypt", standin::Encryption::Required, {"--encrypt"}, true, false},
        // A server without a certificate: the login would go readable, so no connection.
        EncryptionCase{
            "NoneEncrypt", standin::Encryption::NotSupported, {"--encrypt"}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused password inside an encrypted session is told as such, not as a failed encryption.
TEST(EncryptionWords, AWrongPasswordIsNotAnEncryptionFailure) {
    if (auto missing = testsupport::TestCertificate::missingTools())
        GTEST_SKIP() << *missing;
    testsupport::TestCertificate certificate;
    auto config = TestServer::defaultConfig();
    config.encryption = standin::Encryption::LoginOnly;
    config.certificateFile = certificate.certificateFile();
    config.keyFile = certificate.keyFile();
    TestServer db(config);
    const Finished f = clitest::run(kProgram, runArgs(db.port(), "t", {"--encrypt"}),
                                    {"QUILLMARK_PASSWORD=not-the-password"});
    EXPECT_EQ(f.status, 1) << f.err;
    EXPECT_TRUE(says(f, "Login failed for user 'quill'.")) << f.err;
    EXPECT_FALSE(says(f, "encrypted")) << f.err;
}

} // namespace
