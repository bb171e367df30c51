#include "settings/MainWindowStorage.h"

#include <string>

namespace quillmark::settings {

namespace {

std::string text(std::string_view control) {
    return std::string(control) + ".Text";
}

std::string checked(std::string_view control) {
    return std::string(control) + ".Checked";
}

} // namespace

StoredForm MainWindowStorage::form() {
    return StoredForm(formName, {u"%FORM_NAME%\\",
                                 {text(keyColumn), text(sourceColumn), text(targetColumn),
                                  text(database), text(login), text(server), text(table),
                                  checked(sqlAuthentication), checked(windowsAuthentication)},
                                 0});
}

} // namespace quillmark::settings
