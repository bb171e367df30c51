#include "StoredSettings.h"

#include "CommandLine.h"
#include "RunRequest.h"
#include "convert/AnsiCodePage.h"
#include "settings/IniTable.h"
#include "settings/MainWindowStorage.h"
#include "settings/SettingsError.h"
#include "settings/SettingsFile.h"

namespace quillmark::cli {

StoredSettings readStoredSettings(const std::filesystem::path& file) {
    using Window = settings::MainWindowStorage;
    settings::IniTable table;
    try {
        table = settings::readSettingsFile(file, convert::systemAnsiCodePage()).table;
    } catch (const settings::UnreadableSettingsFile& e) {
        throw BadRequest(e.naming(systemName(file)));
    }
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
