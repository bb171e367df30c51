#include "settings/StoredForm.h"

#include "settings/SettingsError.h"
#include "settings/ValueText.h"
#include "text/Utf8.h"

#include <stdexcept>

namespace quillmark::settings {

const std::u16string* StoredForm::value(const IniTable& table, std::u16string_view key) const {
    return table.find(section_, key);
}

int StoredForm::integer(const IniTable& table, std::u16string_view key, int missing) const {
    const std::u16string* text = value(table, key);
    if (!text)
        return missing;
    if (auto number = parseInteger(*text))
        return *number;
    throw SettingsError("\"" + text::toUtf8(*text) + "\" is not a valid integer value for \"" +
                        text::toUtf8(key) + "\" in section \"" + text::toUtf8(section_) +
                        "\" of the settings file");
}

bool StoredForm::valuesApply(const IniTable& table) const {
    return integer(table, u"FormVersion", 0) >= version_;
}

const StoredForm::Property& StoredForm::property(std::string_view control, Kind kind) const {
    for (const Property& p : properties_)
        if (p.control == control && p.kind == kind)
            return p;
    throw std::invalid_argument("The form storage keeps no " +
                                std::string(kind == Kind::Text ? "Text" : "Checked") + " of " +
                                std::string(control));
}

std::optional<std::u16string> StoredForm::text(const IniTable& table,
                                               std::string_view control) const {
    return text(table, property(control, Kind::Text));
}

std::optional<bool> StoredForm::checked(const IniTable& table, std::string_view control) const {
    return checked(table, property(control, Kind::Checked));
}

std::optional<std::u16string> StoredForm::text(const IniTable& table,
                                               const Property& property) const {
    const std::u16string* stored = value(table, property.key);
    return stored ? std::optional<std::u16string>(*stored) : std::nullopt;
}

std::optional<bool> StoredForm::checked(const IniTable& table, const Property& property) const {
    const std::u16string* stored = value(table, property.key);
    return stored ? parseBoolean(*stored) : std::nullopt;
}

} // namespace quillmark::settings
