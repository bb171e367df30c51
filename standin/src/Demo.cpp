#include "standin/Demo.h"

#include "OdbcClient.h"
#include "Text.h"
#include "standin/TestServer.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

namespace standin::demo {
namespace {

// One sentence per script; the rows take them in turn. Under code page 1252 the Latin ones keep
// most letters or fall back to a near one, the others become question marks.
constexpr std::array<std::u16string_view, 8> kSentences = {
    u"The quick brown fox jumps over the lazy dog",
    u"Voix ambiguë d’un cœur qui, au zéphyr, préfère les jattes de kiwis",
    u"Zażółć gęślą jaźń",
    u"Ξεσκεπάζω την ψυχοφθόρα βδελυγμία",
    u"Съешь же ещё этих мягких французских булок",
    u"いろはにほへと ちりぬるを",
    u"天地玄黃，宇宙洪荒",
    u"Quill 🪶, ink 9,50 €",
};

constexpr int kNullRow = kRows - 1;
constexpr int kLongRow = kRows;

// Well over the 4096 bytes a session gets of a large value before it sets TEXTSIZE.
std::u16string longText() {
    std::u16string text;
    while (text.size() < 50000)
        for (auto sentence : kSentences) {
            text += sentence;
            text += u" · ";
        }
    return text;
}

// The rows the report shows: the first of each sentence, the NULL row and the long one.
std::vector<int> shownRows() {
    std::vector<int> rows;
    for (int id = 1; id <= static_cast<int>(kSentences.size()); ++id)
        rows.push_back(id);
    rows.push_back(kNullRow);
    rows.push_back(kLongRow);
    return rows;
}

std::string sourceLine(const std::optional<std::string>& bytes) {
    if (!bytes)
        return "NULL";
    const std::u16string text = fromUtf16Bytes(*bytes);
    constexpr std::size_t shown = 70;
    if (text.size() <= shown)
        return toUtf8(text);
    std::size_t cut = shown;
    if (text[cut - 1] >= 0xD800 && text[cut - 1] < 0xDC00)
        --cut; // not half a surrogate pair
    return toUtf8(std::u16string_view(text).substr(0, cut)) + "… (" + std::to_string(text.size()) +
           " UTF-16 units)";
}

std::string targetLine(const std::optional<std::string>& bytes) {
    if (!bytes)
        return "NULL";
    constexpr std::size_t shown = 20;
    std::string line;
    for (std::size_t i = 0; i < bytes->size() && i < shown; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>((*bytes)[i]));
        line += (i ? " " : "") + std::string(hex);
    }
    if (bytes->size() > shown)
        line += " … (" + std::to_string(bytes->size()) + " bytes)";
    return line;
}

} // namespace

Config config() {
    Config c;
    c.logins.push_back({kLogin, ""});
    c.acceptEmptyPasswords = true;
    c.databases = {kDatabase, "master"};
    c.serverName = "DEMO";
    return c;
}

std::optional<std::u16string> source(int id) {
    if (id == kNullRow)
        return std::nullopt;
    if (id == kLongRow)
        return longText();
    return std::u16string(kSentences[static_cast<std::size_t>(id - 1) % kSentences.size()]);
}

std::string connectionString(std::uint16_t port, const std::string& password) {
    return freeTdsConnectionString(port, kLogin, password, kDatabase);
}

void fill(std::uint16_t port) {
    testsupport::odbc::Connection c(connectionString(port));
    c.exec(std::string("CREATE TABLE ") + kTable + " (" + kKey + " int PRIMARY KEY, " + kSource +
           " nvarchar(max) NULL, " + kTarget + " varbinary(max) NULL)");
    testsupport::odbc::Statement s(c);
    std::string insert =
        std::string("INSERT INTO ") + kTable + " (" + kKey + ", " + kSource + ") VALUES (?, ?)";
    s.check(SQLPrepare(s.handle(), testsupport::odbc::sqlText(insert), SQL_NTS));
    for (int id = 1; id <= kRows; ++id) {
        SQLINTEGER key = id;
        std::optional<std::u16string> text = source(id);
        SQLLEN keyLength = 0;
        SQLLEN textLength = text ? static_cast<SQLLEN>(text->size() * 2) : SQL_NULL_DATA;
        char16_t none = 0;
        s.check(SQLBindParameter(s.handle(), 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                 &key, 0, &keyLength));
        s.check(SQLBindParameter(s.handle(), 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR,
                                 0x3FFFFFFF, 0, text ? text->data() : &none, text ? textLength : 0,
                                 &textLength));
        s.check(SQLExecute(s.handle()));
    }
}

std::string report(std::uint16_t port) {
    testsupport::odbc::Connection c(connectionString(port));
    c.exec("SET TEXTSIZE 2147483647"); // the long value whole
    const std::string table = kTable;
    int written = 0;
    for (const auto& row : c.query(std::string("SELECT ") + kTarget + " FROM " + table))
        written += row[0].has_value();

    std::string out = std::to_string(written) + " of the " + std::to_string(kRows) + " rows of " +
                      table + " have a " + kTarget + ". A few of them, before and after:\n";
    for (int id : shownRows()) {
        const auto rows = c.query(std::string("SELECT ") + kSource + ", " + kTarget + " FROM " +
                                  table + " WHERE " + kKey + " = " + std::to_string(id));
        if (rows.size() != 1)
            throw std::runtime_error("the demo table has no row " + std::to_string(id));
        std::string number = std::to_string(id);
        number.insert(0, number.size() < 6 ? 6 - number.size() : 0, ' ');
        out += number + "  " + kSource + "  " + sourceLine(rows[0][0]) + "\n";
        out += "        " + std::string(kTarget) + "  " + targetLine(rows[0][1]) + "\n";
    }
    return out;
}

} // namespace standin::demo
