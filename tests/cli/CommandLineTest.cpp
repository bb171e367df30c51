#include "CommandLine.h"

#include "Password.h"
#include "StoredSettings.h"
#include "settings/MainWindowStorage.h"
#include "text/AsciiText.h"
#include "text/Utf8.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sstream>

using namespace std::string_literals;

using namespace quillmark::cli;
using quillmark::data::Authentication;

namespace {

std::optional<RunRequest> parse(std::vector<std::string> args) {
    args.insert(args.begin(), "quillmark-run");
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    std::ostringstream out;
    return parseCommandLine(static_cast<int>(argv.size()), argv.data(), out);
}

const std::vector<std::string> kNames = {"--table",  "t",   "--key",    "id",
                                         "--source", "src", "--target", "dst"};

std::vector<std::string> with(std::vector<std::string> more) {
    more.insert(more.end(), kNames.begin(), kNames.end());
    return more;
}

class TempFile {
  public:
    explicit TempFile(const std::string& bytes, const std::u16string& name = u"")
        : path_(std::filesystem::temp_directory_path() /
                (u"qm-cli-" + name + quillmark::cli::systemText(uniqueSuffix()) + u".txt")) {
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    // The name as the command line hands it over.
    std::string path() const { return systemBytes(path_.u16string()); }
    bool exists() const { return std::filesystem::exists(path_); }

  private:
    // ctest runs each test in a process of its own, several at once: a counter alone would repeat.
    static std::string uniqueSuffix() {
        static const std::string run = std::to_string(std::random_device{}());
        return run + '-' + std::to_string(++counter);
    }
    static inline int counter = 0;
    std::filesystem::path path_;
};

} // namespace

TEST(CommandLine, DefaultsAndOptions) {
    const auto r = parse(with({}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->batch, 200u);
    EXPECT_EQ(r->jobs, 1u);
    EXPECT_TRUE(r->setBased);
    EXPECT_EQ(r->rowsPerJob, 10000u);
    EXPECT_TRUE(r->count);
    EXPECT_FALSE(r->dryRun);
    EXPECT_EQ(r->authentication, Authentication::Windows);
    EXPECT_EQ(r->table, u"t");
    EXPECT_EQ(r->target, u"dst");

    const auto s =
        parse(with({"-S", "db\\inst", "-d", "work", "-U", "jo", "--batch", "1", "--jobs", "4",
                    "--no-count", "--dry-run", "--quiet", "--json", "--code-page", "932"}));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->server, u"db\\inst");
    EXPECT_EQ(s->authentication, Authentication::Server); // a login means an SQL login
    EXPECT_EQ(s->login, u"jo");
    EXPECT_EQ(s->batch, 1u);
    EXPECT_EQ(s->jobs, 4u);
    EXPECT_FALSE(s->count);
    EXPECT_TRUE(s->dryRun && s->quiet && s->json);
    EXPECT_EQ(s->codePage, 932u);
    // Names are taken as typed, beyond ASCII too (arguments come in UTF-8, or in the ANSI code
    // page on Windows).
    EXPECT_EQ(parse({"--table", systemBytes(u"T\u00e4]"), "--key", "id", "--source", "src",
                     "--target", "dst"})
                  ->table,
              u"T\u00e4]");
    EXPECT_EQ(parse(with({"--auth", "windows", "-U", "jo"}))->authentication,
              Authentication::Windows);
    // One UPDATE a row in one request takes batches past what one set-based statement holds.
    const auto rows = parse(with({"--write", "rows", "--batch", "5000", "--rows-per-job", "1"}));
    ASSERT_TRUE(rows);
    EXPECT_FALSE(rows->setBased);
    EXPECT_EQ(rows->batch, 5000u);
    EXPECT_EQ(rows->rowsPerJob, 1u);
}

TEST(CommandLine, HelpAndVersionGiveNoRun) {
    for (const char* option : {"-?", "--help", "--version"}) {
        std::vector<const char*> argv = {"quillmark-run", option};
        std::ostringstream out;
        EXPECT_FALSE(parseCommandLine(2, argv.data(), out)) << option;
        EXPECT_NE(out.str().find(option[2] == 'v' ? "quillmark-run " : "-?,--help"),
                  std::string::npos)
            << option << ": " << out.str();
    }
}

// The short options mean what they mean in sqlcmd and bcp; the columns and the table have long
// names only; a value is never taken from the option after it.
TEST(CommandLine, TheSpellingsOfSqlcmdAndBcp) {
    const struct {
        std::vector<std::string> args;
        std::u16string server, database, login;
        Authentication authentication;
    } accepted[] = {
        {{"-S", "h", "-T", "-d", "db"}, u"h", u"db", u"", Authentication::Windows},
        {{"-S", "h", "-E", "-d", "db"}, u"h", u"db", u"", Authentication::Windows},
        {{"-Sh", "-ddb", "-U", "jo"}, u"h", u"db", u"jo", Authentication::Server},
        {{"-S", "h\\i", "-U", "jo", "-T"}, u"h\\i", u"", u"jo", Authentication::Windows},
        {{"--server=-odd", "--database", "d"}, u"-odd", u"d", u"", Authentication::Windows},
    };
    for (const auto& c : accepted) {
        const auto r = parse(with(c.args));
        ASSERT_TRUE(r) << c.args[0];
        EXPECT_EQ(r->server, c.server) << c.args[0];
        EXPECT_EQ(r->database, c.database) << c.args[0];
        EXPECT_EQ(r->login, c.login) << c.args[0];
        EXPECT_EQ(r->authentication, c.authentication) << c.args[0];
        EXPECT_EQ(r->table, u"t") << c.args[0];
        EXPECT_EQ(r->target, u"dst") << c.args[0];
    }
    const struct {
        std::vector<std::string> args;
        std::string says;
    } refused[] = {
        {with({"-S", "-T", "-d", "db"}), "-S needs a value, and \"-T\" is an option"},
        {with({"-d", "-S", "h"}), "-d needs a value, and \"-S\" is an option"},
        {{"--table", "--key", "id", "--source", "s", "--target", "d"}, "--table needs a value"},
        {with({"--schema", "--json"}), "--schema=VALUE"},
        {with({"-E", "--auth", "sql"}), "-E"},
        {with({"-t", "x"}), "-t"},
        {with({"-k", "x"}), "-k"},
        {with({"-s", "x"}), "-s"},
        {with({"-q"}), "-q"},
        {with({"-h"}), "-h"},
        {with({"--schema", ""}), "--schema needs a name"},
        {with({"-l", "0"}), "--login-timeout"},
        {with({"--lock-timeout", "-2"}), "--lock-timeout"},
    };
    for (const auto& c : refused) {
        try {
            parse(c.args);
            ADD_FAILURE() << "accepted: " << c.says;
        } catch (const BadRequest& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(CommandLine, SchemaTimeoutsAndEncryption) {
    const auto plain = parse(with({}));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->schema, u"");
    EXPECT_EQ(plain->session, quillmark::data::SessionOptions{});
    EXPECT_EQ(plain->session.loginTimeoutSeconds, 15u);

    const auto r = parse(with({"--schema", systemBytes(u"s.\u00e4]"), "-l", "40", "--lock-timeout",
                               "-1", "--encrypt", "--trust-server-certificate"}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->schema, u"s.\u00e4]");
    EXPECT_EQ(r->session.loginTimeoutSeconds, 40u);
    EXPECT_EQ(r->session.lockTimeoutMilliseconds, -1L);
    EXPECT_TRUE(r->session.requireEncryption);
    EXPECT_TRUE(r->session.trustServerCertificate);
    EXPECT_EQ(parse(with({"--lock-timeout", "0"}))->session.lockTimeoutMilliseconds, 0L);
    EXPECT_EQ(shownTable(*r), systemBytes(u"\"s.\u00e4]\".\"t\""));
    EXPECT_EQ(tableSql(tableNames(*r)), u"[s.\u00e4]]].[t]");
    EXPECT_EQ(tableSql(tableNames(*plain)), u"[t]");
}

TEST(CommandLine, WhatCannotBeUsedIsRefusedByName) {
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {with({"--batch", "0"}), "--batch"},
        {with({"--batch", "100001"}), "--batch"},
        {with({"--batch", "1001"}), "--batch 1001 is more rows than one set-based UPDATE takes"},
        {with({"--write", "fast"}), "--write"},
        {with({"--rows-per-job", "0"}), "--rows-per-job"},
        {with({"--jobs", "65"}), "--jobs"},
        {with({"--code-page", "437"}), "--code-page 437"},
        {with({"--auth", "ntlm"}), "--auth"},
        {{"--table", "t", "--key", "id", "--source", "src"}, "--target"},
        {with({"--password", "pw"}), "--password"},
        {with({"extra"}), "extra"},
    };
    for (const auto& c : cases) {
        try {
            parse(c.args);
            ADD_FAILURE() << "accepted: " << c.says;
        } catch (const BadRequest& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// The window's file as the window reads it; options given beside it win.
TEST(CommandLine, SettingsFileFieldsAndOverrides) {
    const TempFile file(
        "[frmMain]\r\nFormVersion=0\r\nedtColKey_Text=id\r\nedtColSource_Text=src\r\n"
        "edtColTarget_Text=dst\r\nedtDB_Text=work\r\nedtLogin_Text=jo\r\nedtServer_Text=h,1433\r\n"
        "edtTable_Text=things\r\nrbAuthSQL_Checked=TRUE\r\nrbAuthWin_Checked=FALSE\r\n");
    auto r = parse({"--settings", file.path()});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->server, u"h,1433");
    EXPECT_EQ(r->database, u"work");
    EXPECT_EQ(r->table, u"things");
    EXPECT_EQ(r->login, u"jo");
    EXPECT_EQ(r->authentication, Authentication::Server);
    r = parse({"--settings", file.path(), "--table", "other", "--auth", "windows"});
    EXPECT_EQ(r->table, u"other");
    EXPECT_EQ(r->authentication, Authentication::Windows);
}

// Files named beyond ASCII, as the command line hands the names over (UTF-8, or the ANSI code
// page on Windows, whose standard library reads narrow paths otherwise).
TEST(CommandLine, FilesNamedBeyondAscii) {
    const std::u16string name = u"\u00e9\u20ac-";
    if (systemText(systemBytes(name)) != name)
        GTEST_SKIP() << "the system's code page cannot spell the name";
    const TempFile settings("[frmMain]\nedtTable_Text=things\n", name);
    if (!settings.exists()) // Wine in a locale the host lacks maps no such name to a file
        GTEST_SKIP() << "the file system here takes no such name";
    const auto r =
        parse({"--settings", settings.path(), "--key", "id", "--source", "src", "--target", "dst"});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->table, u"things");

    const TempFile password("s3cret\r\n", name);
    RunRequest request;
    request.authentication = Authentication::Server;
    request.passwordFile = password.path();
    EXPECT_EQ(passwordFor(request), u"s3cret");

    try {
        readStoredSettings(std::filesystem::temp_directory_path() / (u"qm-" + name + u"none.txt"));
        ADD_FAILURE() << "a missing file was read";
    } catch (const BadRequest& e) {
        EXPECT_NE(std::string(e.what()).find(systemBytes(u"qm-" + name + u"none.txt")),
                  std::string::npos)
            << e.what();
    }
}

TEST(StoredSettings, AuthenticationAndVersionAsTheWindowTakesThem) {
    const struct {
        std::string sql, win;
        std::optional<Authentication> expected;
    } cases[] = {
        {"TRUE", "TRUE", Authentication::Windows},  {"TRUE", "FALSE", Authentication::Server},
        {"FALSE", "FALSE", Authentication::Server}, {"y", "n", Authentication::Server},
        {"maybe", "1", Authentication::Windows},    {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string text = "[frmMain]\n";
        if (!c.sql.empty())
            text += "rbAuthSQL_Checked=" + c.sql + "\nrbAuthWin_Checked=" + c.win + "\n";
        const TempFile file(text);
        EXPECT_EQ(readStoredSettings(file.path()).authentication, c.expected)
            << c.sql << "/" << c.win;
    }
    const TempFile ignored("[frmMain]\nFormVersion=-1\nedtTable_Text=t\n");
    EXPECT_FALSE(readStoredSettings(ignored.path()).table);
    const TempFile utf16(
        "\xFF\xFE[\0f\0r\0m\0M\0a\0i\0n\0]\0\n\0e\0d\0t\0T\0a\0b\0l\0e\0_\0T\0e\0x\0t\0=\0\xE4\0\n\0"s);
    EXPECT_EQ(readStoredSettings(utf16.path()).table, u"\u00e4");
    const TempFile notANumber("[frmMain]\nFormVersion=x\n");
    EXPECT_THROW(readStoredSettings(notANumber.path()), BadRequest);
    EXPECT_THROW(readStoredSettings(std::filesystem::temp_directory_path() / "qm-none.txt"),
                 BadRequest);
}

// Whatever the window keeps reaches a run: a control added to the window's storage and forgotten
// by the command fails here. Each box is stored holding its own name; each radio button alone
// checked must give an authentication of its own.
TEST(StoredSettings, TakesEveryControlTheWindowStores) {
    using quillmark::settings::StoredForm;
    const StoredForm form = quillmark::settings::MainWindowStorage::form();
    const std::string section = "[" + quillmark::text::toUtf8(form.section()) + "]\n";
    std::string boxes = section;
    for (const StoredForm::Property& p : form.properties())
        if (p.kind == StoredForm::Kind::Text)
            boxes += quillmark::text::toUtf8(p.key) + "=" + p.control + "\n";
    const TempFile file(boxes);
    const StoredSettings s = readStoredSettings(file.path());
    const std::optional<std::u16string> read[] = {s.server, s.database, s.table, s.key,
                                                  s.source, s.target,   s.login};
    std::set<std::optional<Authentication>> authentications;
    for (const StoredForm::Property& p : form.properties()) {
        if (p.kind == StoredForm::Kind::Text) {
            EXPECT_NE(std::ranges::find(read, quillmark::text::widen(p.control)), std::end(read))
                << p.control << " is not read";
        } else {
            const TempFile alone(section + quillmark::text::toUtf8(p.key) + "=TRUE\n");
            const auto authentication = readStoredSettings(alone.path()).authentication;
            EXPECT_TRUE(authentication && authentications.insert(authentication).second)
                << p.control << " is not read";
        }
    }
}
