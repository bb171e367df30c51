#include "StoredSettings.h"

#include "CommandLine.h"
#include "RunRequest.h"
#include "convert/AnsiCodePage.h"
#include "convert/AsciiText.h"
#include "settings/IniTable.h"
#include "settings/TextEncoding.h"
#include "settings/ValueText.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quillmark::cli {

namespace {

std::string readWhole(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        throw BadRequest("Cannot read the settings file \"" + systemName(file) +
                         "\": it is not a file.");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw BadRequest("Cannot read the settings file \"" + systemName(file) +
                         "\": " + std::strerror(errno) + ".");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        throw BadRequest("Cannot read the settings file \"" + systemName(file) +
                         "\": reading failed.");
    return std::move(bytes).str();
}

} // namespace

StoredSettings readStoredSettings(const std::filesystem::path& file) {
    const settings::DecodedText decoded =
        settings::decodeText(readWhole(file), convert::systemAnsiCodePage());
    const settings::IniTable table = settings::IniTable::parse(decoded.text);
    auto value = [&](const char* key) -> std::optional<std::u16string> {
        const std::u16string* v = table.find(u"frmMain", convert::widen(key));
        return v ? std::optional<std::u16string>(*v) : std::nullopt;
    };
    StoredSettings s;
    if (const auto version = value("FormVersion")) {
        const auto number = settings::parseInteger(*version);
        if (!number)
            throw BadRequest("The settings file \"" + systemName(file) +
                             "\" has a FormVersion that is no number.");
        if (*number < 0)
            return s;
    }
    s.server = value("edtServer_Text");
    s.database = value("edtDB_Text");
    s.table = value("edtTable_Text");
    s.key = value("edtColKey_Text");
    s.source = value("edtColSource_Text");
    s.target = value("edtColTarget_Text");
    s.login = value("edtLogin_Text");
    // The window applies rbAuthSQL, then rbAuthWin, and the last one checked wins; a run with
    // neither checked is an SQL login.
    auto flag = [&](const char* key) -> std::optional<bool> {
        const auto text = value(key);
        return text ? settings::parseBoolean(*text) : std::nullopt;
    };
    const auto sql = flag("rbAuthSQL_Checked");
    const auto win = flag("rbAuthWin_Checked");
    if (win == true)
        s.authentication = data::Authentication::Windows;
    else if (sql == true || win == false)
        s.authentication = data::Authentication::Server;
    return s;
}

} // namespace quillmark::cli
