#pragma once

#include "settings/StoredForm.h"

#include <string_view>

namespace quillmark::settings {

// What the main window keeps in its settings file, which quillmark-run reads too: the window's
// component name, which names the section, the controls whose values are kept, and the version.
struct MainWindowStorage {
    static constexpr std::u16string_view section = u"frmMain";

    // Edit boxes: each keeps its Text.
    static constexpr std::string_view keyColumn = "edtColKey";
    static constexpr std::string_view sourceColumn = "edtColSource";
    static constexpr std::string_view targetColumn = "edtColTarget";
    static constexpr std::string_view database = "edtDB";
    static constexpr std::string_view login = "edtLogin";
    static constexpr std::string_view server = "edtServer";
    static constexpr std::string_view table = "edtTable";
    // Radio buttons: each keeps Checked; a restore applies SQL first, so Windows wins a tie.
    static constexpr std::string_view sqlAuthentication = "rbAuthSQL";
    static constexpr std::string_view windowsAuthentication = "rbAuthWin";

    // The window's form storage over these controls, in the order a save writes them.
    static StoredForm form();
};

} // namespace quillmark::settings
