#include "settings/MainWindowStorage.h"

#include <string>

namespace quillmark::settings {

StoredForm MainWindowStorage::form() {
    using enum StoredForm::Kind;
    return StoredForm(std::u16string(section),
                      {{std::string(keyColumn), Text, u"edtColKey_Text"},
                       {std::string(sourceColumn), Text, u"edtColSource_Text"},
                       {std::string(targetColumn), Text, u"edtColTarget_Text"},
                       {std::string(database), Text, u"edtDB_Text"},
                       {std::string(login), Text, u"edtLogin_Text"},
                       {std::string(server), Text, u"edtServer_Text"},
                       {std::string(table), Text, u"edtTable_Text"},
                       {std::string(sqlAuthentication), Checked, u"rbAuthSQL_Checked"},
                       {std::string(windowsAuthentication), Checked, u"rbAuthWin_Checked"}},
                      0);
}

} // namespace quillmark::settings
