#include "settings/StoredForm.h"

#include "convert/AsciiText.h"
#include "convert/Utf8.h"
#include "settings/SettingsError.h"
#include "settings/ValueText.h"

#include <stdexcept>

namespace quillmark::settings {

namespace {

constexpr std::u16string_view kFormNamePlaceholder = u"%FORM_NAME%";

// A value's path is the section, a backslash and the key: the section is all before the last one.
std::u16string sectionOf(std::u16string path, std::u16string_view formName) {
    if (std::size_t at = convert::findIgnoringAsciiCase(path, kFormNamePlaceholder);
        at != std::u16string::npos)
        path.replace(at, kFormNamePlaceholder.size(), formName);
    if (path.empty() || path.back() != u'\\')
        path += u'\\';
    path.pop_back();
    return path;
}

} // namespace

StoredForm::StoredForm(std::string_view formName, Options options)
    : section_(sectionOf(std::move(options.appStoragePath), convert::widen(formName))),
      version_(options.version) {
    for (std::string_view entry : options.storedProps) {
        std::size_t dot = entry.find('.');
        std::string control(convert::trim(entry.substr(0, dot), convert::isSpace));
        std::string_view property = dot == std::string_view::npos
                                        ? ""
                                        : convert::trim(entry.substr(dot + 1), convert::isSpace);
        Kind kind;
        if (property == "Text")
            kind = Kind::Text;
        else if (property == "Checked")
            kind = Kind::Checked;
        else
            throw std::invalid_argument("The form storage cannot keep \"" + std::string(entry) +
                                        "\"");
        std::u16string key = convert::widen(control) + u'_' + convert::widen(property);
        properties_.push_back({std::move(control), kind, std::move(key)});
    }
}

const std::u16string* StoredForm::value(const IniTable& table, std::u16string_view key) const {
    return table.find(section_, key);
}

int StoredForm::integer(const IniTable& table, std::u16string_view key, int missing) const {
    const std::u16string* text = value(table, key);
    if (!text)
        return missing;
    if (auto number = parseInteger(*text))
        return *number;
    throw SettingsError("\"" + convert::toUtf8(*text) + "\" is not a valid integer value for \"" +
                        convert::toUtf8(key) + "\" in section \"" + convert::toUtf8(section_) +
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
