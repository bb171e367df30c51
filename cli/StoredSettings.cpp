#include "StoredSettings.h"

#include "CommandLine.h"
#include "RunRequest.h"
#include "convert/AnsiCodePage.h"
#include "settings/IniTable.h"
#include "settings/MainWindowStorage.h"
#include "settings/SettingsError.h"
#include "settings/TextEncoding.h"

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
    using Window = settings::MainWindowStorage;
    const settings::DecodedText decoded =
        settings::decodeText(readWhole(file), convert::systemAnsiCodePage());
    const settings::IniTable table = settings::IniTable::parse(decoded.text);
    const settings::StoredForm form = Window::form();
    StoredSettings s;
    try {
        if (!form.valuesApply(table))
            return s;
    } catch (const settings::SettingsError& e) {
        throw BadRequest(std::string(e.what()) + " \"" + systemName(file) + "\".");
    }
    s.server = form.text(table, Window::server);
    s.database = form.text(table, Window::database);
    s.table = form.text(table, Window::table);
    s.key = form.text(table, Window::keyColumn);
    s.source = form.text(table, Window::sourceColumn);
    s.target = form.text(table, Window::targetColumn);
    s.login = form.text(table, Window::login);
    // As the window applies them: the last one checked wins; neither checked is an SQL login.
    const auto sql = form.checked(table, Window::sqlAuthentication);
    const auto win = form.checked(table, Window::windowsAuthentication);
    if (win == true)
        s.authentication = data::Authentication::Windows;
    else if (sql == true || win == false)
        s.authentication = data::Authentication::Server;
    return s;
}

} // namespace quillmark::cli
