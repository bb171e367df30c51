/*
 * Checks how what a user types becomes an ODBC connection string, by calling the functions with
 * plain values and comparing the text, so no driver or server is needed. The parts come first:
 * choosing a driver, splitting the server name and bracing a value. The tests of whole strings
 * then rest on those rules. Expectations differ by driver because FreeTDS takes the port as its
 * own keyword and treats a closing brace unlike Microsoft's drivers. Whole strings are compared
 * where the order of keywords counts, substrings where one keyword matters.
 */
#include "ConnectionString.h"

#include "DriverMessage.h"
#include "data/DataError.h"
#include "text/Utf8.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace quillmark::data;
using testing::HasSubstr;
using testing::Not;

namespace {

// Streams have no output for UTF-16 strings, so failure texts and substring matchers get UTF-8
// instead.
std::string utf8(const std::u16string& s) {
    return quillmark::text::toUtf8(s);
}

} // namespace

// The order of the installed list plays no part: "SQL Server" stands first in the first case, yet
// version 18 wins. Versions compare as numbers, since as text "9" would beat "13". A name with
// "xx" for its version is passed over, and when nothing fits the result is nullopt, not an empty
// name.
TEST(ChooseDriver, PrefersTheNewestMicrosoftDriverThenFreeTdsThenTheWindowsOne) {
    struct Case {
        std::vector<std::u16string> installed;
        std::optional<std::u16string> chosen;
    };
    const std::vector<Case> cases = {
        {{u"SQL Server", u"FreeTDS", u"ODBC Driver 17 for SQL Server",
          u"ODBC Driver 18 for SQL Server"},
         u"ODBC Driver 18 for SQL Server"},
        {{u"ODBC Driver 9 for SQL Server", u"ODBC Driver 13 for SQL Server"},
         u"ODBC Driver 13 for SQL Server"},
        {{u"PostgreSQL Unicode", u"SQL Server", u"FreeTDS"}, u"FreeTDS"},
        {{u"SQL Server", u"MySQL"}, u"SQL Server"},
        {{u"ODBC Driver xx for SQL Server", u"PostgreSQL"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseDriver(c.installed), c.chosen);
}

// An empty host means the local machine, whether typed as nothing, "." or "(local)" in any case;
// the connection string later writes it in each driver's own form. Instance and port are kept side
// by side, so "db\A,2000" fills all three fields, and a part that wasn't typed stays empty.
TEST(ServerName, TakesTheFormsUsersType) {
    struct Case {
        std::u16string typed, host, instance, port;
    };
    const std::vector<Case> cases = {
        {u"", u"", u"", u""},
        {u"(local)", u"", u"", u""},
        {u"(Local)", u"", u"", u""},
        {u"(LOCAL)\\SQLEXPRESS", u"", u"SQLEXPRESS", u""},
        {u".", u"", u"", u""},
        {u"db.example", u"db.example", u"", u""},
        {u"db\\SQLEXPRESS", u"db", u"SQLEXPRESS", u""},
        {u".\\SQLEXPRESS", u"", u"SQLEXPRESS", u""},
        {u"db,14330", u"db", u"", u"14330"},
        {u"db\\A,2000", u"db", u"A", u"2000"},
    };
    for (const auto& c : cases) {
        const ServerName n = parseServerName(c.typed);
        EXPECT_EQ(n.host, c.host) << utf8(c.typed);
        EXPECT_EQ(n.instance, c.instance) << utf8(c.typed);
        EXPECT_EQ(n.port, c.port) << utf8(c.typed);
    }
}

// Once a comma is typed a valid port must follow: nothing, a non-digit, 0 and 70000, which is over
// 65535, all throw instead of falling back to the default port.
TEST(ServerName, RejectsAPortThatIsNoNumber) {
    for (std::u16string typed : {u"db,", u"db,x1", u"db,0", u"db,70000"})
        EXPECT_THROW(parseServerName(typed), DataError) << utf8(typed);
}

// Only the closing brace needs doubling. In the last case "x}" becomes "x}}", which reads as a
// literal brace, so ";UID=evil;" stays inside the value; the opening brace is left single.
TEST(Braced, DoublesEveryClosingBrace) {
    EXPECT_EQ(braced(u""), u"{}");
    EXPECT_EQ(braced(u"plain"), u"{plain}");
    EXPECT_EQ(braced(u"a}b"), u"{a}}b}");
    EXPECT_EQ(braced(u"x};UID=evil;{"), u"{x}};UID=evil;{}");
}

TEST(ConnectionString, FreeTdsGetsLoopbackPortAndTdsVersion) {
    ConnectionSettings s;
    s.server = u"";
    s.authentication = Authentication::Server;
    s.username = u"u";
    s.password = u"p";
    EXPECT_EQ(connectionString(u"FreeTDS", s),
              u"DRIVER={FreeTDS};SERVER={127.0.0.1};PORT={1433};TDS_Version=7.4;UID={u};PWD={p};");
    s.server = u"host,2000";
    s.database = u"Db";
    EXPECT_EQ(connectionString(u"FreeTDS", s), u"DRIVER={FreeTDS};SERVER={host};PORT={2000};TDS_"
                                               u"Version=7.4;DATABASE={Db};UID={u};PWD={p};");
    // With an instance and no port, TDS_Version follows SERVER directly: a PORT of 1433 here would
    // settle the port before the instance could be looked up.
    s.server = u"host\\inst";
    EXPECT_THAT(utf8(connectionString(u"FreeTDS", s)),
                HasSubstr("SERVER={host\\inst};TDS_Version"));
}

// Fresh settings mean Windows authentication, hence Trusted_Connection. The port stays behind the
// comma in SERVER, and "." is rewritten as "(local)" even before an instance.
TEST(ConnectionString, MicrosoftDriversGetTheServerAsTyped) {
    ConnectionSettings s;
    EXPECT_EQ(connectionString(u"ODBC Driver 18 for SQL Server", s),
              u"DRIVER={ODBC Driver 18 for SQL Server};SERVER={(local)};Trusted_Connection=Yes;");
    s.server = u".\\SQLEXPRESS";
    EXPECT_THAT(utf8(connectionString(u"SQL Server", s)),
                HasSubstr("SERVER={(local)\\SQLEXPRESS}"));
    s.server = u"db,1500";
    EXPECT_THAT(utf8(connectionString(u"SQL Server", s)), HasSubstr("SERVER={db,1500}"));
}

// A login left in the settings from the other mode must not reach the string.
TEST(ConnectionString, WindowsAuthenticationSendsNoLogin) {
    ConnectionSettings s;
    s.authentication = Authentication::Windows;
    s.username = u"someone";
    s.password = u"secret";
    const std::string text = utf8(connectionString(u"FreeTDS", s));
    EXPECT_THAT(text, HasSubstr("Trusted_Connection=Yes"));
    EXPECT_THAT(text, Not(HasSubstr("UID")));
    EXPECT_THAT(text, Not(HasSubstr("secret")));
}

// "sa" stands in only when both are empty; with the password "x" the empty user name is sent as it
// is.
TEST(ConnectionString, EmptyLoginAndPasswordMeanSa) {
    ConnectionSettings s;
    s.authentication = Authentication::Server;
    EXPECT_THAT(utf8(connectionString(u"FreeTDS", s)), HasSubstr(";UID={sa};PWD={};"));
    s.password = u"x";
    EXPECT_THAT(utf8(connectionString(u"FreeTDS", s)), HasSubstr(";UID={};PWD={x};"));
}

// Every brace typed comes out twice: "d}}" gives four, and "p}" gives "{p}}}", a doubled brace and
// then the closing one.
TEST(ConnectionString, TypedValuesCannotAddKeywords) {
    ConnectionSettings s;
    s.authentication = Authentication::Server;
    s.server = u"h};DRIVER={x";
    s.database = u"d}};Trusted_Connection=Yes";
    s.username = u"u;PWD=1";
    s.password = u"p}";
    EXPECT_EQ(connectionString(u"ODBC Driver 17 for SQL Server", s),
              u"DRIVER={ODBC Driver 17 for SQL Server};SERVER={h}};DRIVER={x};"
              u"DATABASE={d}}}};Trusted_Connection=Yes};UID={u;PWD=1};PWD={p}}};");
}

// Each driver in its own keywords; FreeTDS 1.3 has none for the certificate, which it checks only
// when freetds.conf names a CA file. Nothing is added unless asked for.
TEST(ConnectionString, EncryptionInEachDriversKeywords) {
    ConnectionSettings s;
    for (const char16_t* driver : {u"FreeTDS", u"ODBC Driver 18 for SQL Server", u"SQL Server"}) {
        const std::string text = utf8(connectionString(driver, s));
        EXPECT_THAT(text, Not(HasSubstr("Encrypt"))) << text;
        EXPECT_THAT(text, Not(HasSubstr("TrustServer"))) << text;
    }
    // Both options are on, yet FreeTDS gets only the encryption keyword.
    s.options.requireEncryption = true;
    s.options.trustServerCertificate = true;
    EXPECT_EQ(connectionString(u"FreeTDS", s), u"DRIVER={FreeTDS};SERVER={127.0.0.1};PORT={1433};"
                                               u"TDS_Version=7.4;Trusted_Connection=Yes;"
                                               u"Encryption=require;");
    EXPECT_EQ(connectionString(u"ODBC Driver 18 for SQL Server", s),
              u"DRIVER={ODBC Driver 18 for SQL Server};SERVER={(local)};Trusted_Connection=Yes;"
              u"Encrypt=yes;TrustServerCertificate=yes;");
    // Trusting the certificate is written on its own, without Encrypt.
    s.options.requireEncryption = false;
    EXPECT_EQ(connectionString(u"SQL Server", s),
              u"DRIVER={SQL Server};SERVER={(local)};Trusted_Connection=Yes;"
              u"TrustServerCertificate=yes;");
}

// FreeTDS 1.3 ends a braced value at the first "}" before a ";" and knows no doubling.
TEST(ConnectionString, FreeTdsValuesAreBracedBareOrRefused) {
    EXPECT_EQ(freeTdsValue(u"a;b={c", "password"), u"{a;b={c}");
    EXPECT_EQ(freeTdsValue(u"", "password"), u"{}");
    EXPECT_EQ(freeTdsValue(u"a}b=c", "password"), u"a}b=c");
    // "{a}" has no semicolon but is refused too: sent bare, its leading brace would make it read
    // as a braced value.
    for (std::u16string bad : {u"a};UID=x", u"}x;", u"{a}"}) {
        try {
            freeTdsValue(bad, "password");
            ADD_FAILURE() << utf8(bad);
        } catch (const DataError& e) {
            EXPECT_THAT(e.what(), HasSubstr("The password holds both"));
            // The message names the field, never the value, which may be a password.
            EXPECT_THAT(e.what(), Not(HasSubstr(utf8(bad))));
        }
    }
    // Each value is handled by itself: the user name holds a semicolon and is braced, the password
    // holds a brace and goes bare.
    ConnectionSettings s;
    s.authentication = Authentication::Server;
    s.username = u"u;PWD=1";
    s.password = u"p}";
    EXPECT_EQ(
        connectionString(u"FreeTDS", s),
        u"DRIVER={FreeTDS};SERVER={127.0.0.1};PORT={1433};TDS_Version=7.4;UID={u;PWD=1};PWD=p};");
}

// Only bracketed groups at the start are cut; "[here]" inside the text stays.
TEST(Prefixes, AreRemovedFromDriverMessages) {
    EXPECT_EQ(withoutPrefixes(u"[FreeTDS][SQL Server]Login failed for user 'sa'."),
              u"Login failed for user 'sa'.");
    EXPECT_EQ(withoutPrefixes(u"[unixODBC][Driver Manager]Data source name not found"),
              u"Data source name not found");
    EXPECT_EQ(withoutPrefixes(u"No prefix [here]"), u"No prefix [here]");
}
