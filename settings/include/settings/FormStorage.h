#pragma once

#include "settings/IniTable.h"
#include "settings/StoredForm.h"
#include "settings/StoredWindow.h"

#include <string>
#include <string_view>

namespace quillmark::settings {

// Keeps a window's placement and chosen control properties in an INI table: restored when the
// window is first shown, saved when it closes (or, failing that, when it is destroyed).
class FormStorage {
  public:
    FormStorage(StoredWindow& window, IniTable& storage, StoredForm form);

    // The window's events. windowShown restores on the first call only; windowClosing saves;
    // windowDestroying saves if nothing was saved since the restore. Restore and save throw
    // SettingsError for a stored number that is no number; the values before it are applied.
    void windowShown();
    void windowClosing();
    void windowDestroying();

    void restore();
    void save();

  private:
    std::u16string withDesktopSuffix(std::u16string_view key) const;
    void restorePlacement();
    void restoreShowState();
    void restoreControls();

    StoredWindow& window_;
    IniTable& storage_;
    StoredForm form_;
    bool shown_ = false;
    bool restored_ = false;
    bool saved_ = false;
};

} // namespace quillmark::settings
