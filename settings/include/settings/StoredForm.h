#pragma once

#include "settings/IniTable.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmark::settings {

// What a form storage keeps of a window, and how its values are found in a settings table: the
// section, one key per stored control property, and the version the stored values must have.
// Reads the stored values without a window too, as quillmark-run does.
class StoredForm {
  public:
    enum class Kind { Text, Checked };
    struct Property {
        std::string control; // the widget's object name
        Kind kind;
        std::u16string key; // as the file names it
    };

    // `properties` in the order a save writes them. Stored values are applied only when the
    // stored FormVersion is at least `version`.
    StoredForm(std::u16string section, std::vector<Property> properties, int version)
        : section_(std::move(section)), properties_(std::move(properties)), version_(version) {}

    const std::u16string& section() const noexcept { return section_; }
    const std::vector<Property>& properties() const noexcept { return properties_; }
    int version() const noexcept { return version_; }

    // The value of `key` in the form's section, or null.
    const std::u16string* value(const IniTable& table, std::u16string_view key) const;
    // `missing` when there is no such key; throws SettingsError for a value that is no number.
    int integer(const IniTable& table, std::u16string_view key, int missing) const;

    // Whether the stored values are ours to apply: the stored FormVersion (missing: 0) is at least
    // our version. Throws SettingsError for a FormVersion that is no number.
    bool valuesApply(const IniTable& table) const;

    // A stored control's value as a restore applies it: none when the key is missing, or for
    // Checked when the text is no boolean. Throws std::invalid_argument for a control whose
    // property of that kind is not stored.
    std::optional<std::u16string> text(const IniTable& table, std::string_view control) const;
    std::optional<bool> checked(const IniTable& table, std::string_view control) const;
    // The same for one of properties(), which needs no look-up by name.
    std::optional<std::u16string> text(const IniTable& table, const Property& property) const;
    std::optional<bool> checked(const IniTable& table, const Property& property) const;

  private:
    const Property& property(std::string_view control, Kind kind) const;

    std::u16string section_;
    std::vector<Property> properties_;
    int version_;
};

} // namespace quillmark::settings
