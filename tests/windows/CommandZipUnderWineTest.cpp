// The Windows download as a user gets it: quillmark-run.exe unzipped from the zip, run under Wine
// over Wine's ODBC (which hands on to the host's unixODBC and FreeTDS) against the stand-in, with
// the code page GetACP gives for the locale. Every target must hold the bytes the tables give.
//   windows_zip_tests PROGRAM.exe WINE-PREFIX CODE-PAGE   (the locale comes from LC_ALL)
#include "OdbcClient.h"
#include "Utf16Le.h"
#include "convert/CodePage.h"
#include "standin/TestServer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <sys/wait.h>

namespace {

const char* const kWine = "/usr/lib/wine/wine64";
// Set by main from the command line before the test runs.
std::string program, prefix;
unsigned codePage = 0;

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // Read as unsigned char, since a negative char would index before the start of digits.
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Texts in the scripts of the code pages under test, with what none of them holds (the feather's
// surrogate pair), best fit (fullwidth letters, ł) and one value longer than a batch takes inline.
std::u16string sourceOf(int id) {
    static const std::u16string texts[] = {
        u"Plain ASCII, row text",
        u"Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 ja\u017A\u0144",
        u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8",
        u"\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451",
        u"\u039E\u03B5\u03C3\u03BA\u03B5\u03C0\u03AC\u03B6\u03C9",
        u"Quill \U0001FAB6, ink 9,50 \u20AC",
        u"\uFF21\uFF22\uFF23 \u221E \u2013 \u201Cquoted\u201D",
    };
    // 18000 bytes as UTF-16, and the one text without its id at the end.
    if (id == 1000)
        return std::u16string(9000, u'\u0142');
    const std::string number = std::to_string(id);
    // Id 9 takes texts[2] (9 % 7) and ends in " #9", so rows that share a text still differ and a
    // value written to the wrong row shows.
    return texts[id % std::size(texts)] + u" #" + std::u16string(number.begin(), number.end());
}

TEST(WindowsZip, CommandWritesTheTablesBytesUnderWine) {
    constexpr int rows = 2000;
    standin::TestServer db;
    testsupport::odbc::Connection sql{db.connectionString()};
    // Lifts the session's limit on how much of a max column a SELECT returns; the 9000-byte target
    // must come back whole.
    sql.exec("SET TEXTSIZE 2147483647");
    sql.exec(
        "CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    // Sources travel as the hex of their UTF-16LE bytes, so the statement stays plain ASCII and no
    // conversion on the way can alter them. Row 7 is the NULL case.
    for (int id = 1; id <= rows; ++id)
        sql.exec("INSERT INTO t (id, src) VALUES (" + std::to_string(id) + ", " +
                 (id == 7 ? std::string("NULL")
                          : "CONVERT(nvarchar(max), 0x" + hex(testsupport::utf16le(sourceOf(id))) +
                                ")") +
                 ")");

    // Code page and process id keep runs that go on at the same time apart.
    const auto work = std::filesystem::temp_directory_path() /
                      ("windows-zip-" + std::to_string(codePage) + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(work);
    // WINEDEBUG=-all keeps Wine's own messages out of the captured standard error, and the empty
    // override for mscoree and mshtml stops it from offering to install Mono and Gecko. With
    // /dev/null as input, a read ends at once instead of waiting.
    const std::string command =
        "WINEPREFIX='" + prefix + "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' " +
        "QUILLMARK_PASSWORD='" + standin::TestServer::kPassword + "' " + kWine + " '" + program +
        "' --server " + db.serverName() + " --database " + standin::TestServer::kDatabase +
        " --login " + standin::TestServer::kLogin +
        " --table t --key id --source src --target dst --json" + " >'" + (work / "out").string() +
        "' 2>'" + (work / "err").string() + "' </dev/null";
    const int status = std::system(command.c_str());
    // Both outputs are read before the folder goes, and it goes before the assertion, so a failed
    // run leaves no files behind.
    const std::string out = readFile(work / "out"), err = readFile(work / "err");
    std::filesystem::remove_all(work);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "status " << status << "\nstandard output:\n"
        << out << "\nstandard error:\n"
        << err;

    const auto page = quillmark::convert::CodePage::load(codePage);
    std::map<int, std::optional<std::string>> targets;
    // The id arrives as the raw bytes of an int; as the primary key it cannot be NULL.
    for (auto& row : sql.query("SELECT id, dst FROM t"))
        targets[*reinterpret_cast<const int*>(row[0]->data())] = row[1];
    ASSERT_EQ(targets.size(), static_cast<std::size_t>(rows));
    int wrong = 0;
    for (const auto& [id, target] : targets) {
        // Stays without a value for row 7: a NULL source must leave a NULL target, and an empty
        // string would not compare equal to that.
        std::optional<std::string> expected;
        if (id != 7) {
            expected.emplace();
            // One byte for each UTF-16 unit, not for each character: the feather, a surrogate
            // pair, adds two.
            for (char16_t unit : sourceOf(id))
                expected->push_back(static_cast<char>(page.firstByte(unit)));
        }
        // Every mismatch is counted, but only the first five are printed.
        if (target != expected && ++wrong <= 5)
            ADD_FAILURE() << "row " << id << ": " << (target ? hex(*target) : "NULL")
                          << " instead of " << (expected ? hex(*expected) : "NULL");
    }
    EXPECT_EQ(wrong, 0) << "rows whose target is not the code page " << codePage << " bytes";
    // For 2000 rows this looks for "rowsWritten":1999, where the comma keeps a longer number such
    // as 19990 from matching.
    EXPECT_NE(out.find("\"rowsWritten\":" + std::to_string(rows - 1) + ","), std::string::npos)
        << "the summary does not count every row but the NULL one:\n"
        << out;
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv, so the three arguments are
    // counted without them.
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PROGRAM.exe WINE-PREFIX CODE-PAGE\n", argv[0]);
        return 2;
    }
    if (!std::filesystem::exists(kWine)) {
        std::puts("Wine is missing: skipped (scripts/setup.sh --windows installs it)");
        // Differs from the 0 and 1 of RUN_ALL_TESTS, so a caller can tell a skip from a pass or a
        // failure.
        return 77;
    }
    program = argv[1];
    prefix = argv[2];
    codePage = static_cast<unsigned>(std::stoul(argv[3]));
    return RUN_ALL_TESTS();
}
