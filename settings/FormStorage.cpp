#include "settings/FormStorage.h"

#include "convert/AsciiText.h"
#include "convert/Utf8.h"
#include "settings/SettingsError.h"
#include "settings/ValueText.h"

#include <array>
#include <stdexcept>

namespace quillmark::settings {

namespace {

constexpr std::u16string_view kFormNamePlaceholder = u"%FORM_NAME%";
constexpr int kShowMinimized = 2; // SW_SHOWMINIMIZED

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

std::u16string fourNumbers(int a, int b, int c, int d) {
    return integerText(a) + u',' + integerText(b) + u',' + integerText(c) + u',' + integerText(d);
}

// Four comma-separated numbers; one that does not convert takes its fallback.
std::array<int, 4> parseFour(std::u16string_view text, std::array<int, 4> fallback) {
    std::array<int, 4> out = fallback;
    for (std::size_t i = 0; i < 4; ++i) {
        std::size_t comma = text.find(u',');
        std::u16string_view part = convert::trim(text.substr(0, comma), convert::isSpace);
        if (auto number = parseInteger(part))
            out[i] = *number;
        if (comma == std::u16string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return out;
}

ShowState showStateOf(int showCmd) {
    switch (showCmd) {
    case 2: // SW_SHOWMINIMIZED
    case 6: // SW_MINIMIZE
    case 7: // SW_SHOWMINNOACTIVE
        return ShowState::Minimized;
    case 3: // SW_SHOWMAXIMIZED
        return ShowState::Maximized;
    default:
        return ShowState::Normal;
    }
}

} // namespace

FormStorage::FormStorage(StoredWindow& window, IniTable& storage, std::string_view formName,
                         Options options)
    : window_(window), storage_(storage),
      section_(sectionOf(std::move(options.appStoragePath), convert::widen(formName))),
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

void FormStorage::windowShown() {
    if (shown_)
        return;
    shown_ = true;
    restore();
}

void FormStorage::windowClosing() {
    save();
}

void FormStorage::windowDestroying() {
    if (!saved_)
        save();
}

const std::u16string* FormStorage::value(std::u16string_view key) const {
    return storage_.find(section_, key);
}

int FormStorage::integer(std::u16string_view key, int missing) const {
    const std::u16string* text = value(key);
    if (!text)
        return missing;
    if (auto number = parseInteger(*text))
        return *number;
    throw SettingsError("\"" + convert::toUtf8(*text) + "\" is not a valid integer value for \"" +
                        convert::toUtf8(key) + "\" in section \"" + convert::toUtf8(section_) +
                        "\" of the settings file");
}

std::u16string FormStorage::withDesktopSuffix(std::u16string_view key) const {
    Size desktop = window_.desktopSize();
    return std::u16string(key) + u'(' + integerText(desktop.width) + u'x' +
           integerText(desktop.height) + u')';
}

void FormStorage::restore() {
    saved_ = false;
    // A stored version below ours means the values are not ours to apply; the save replaces them.
    if (integer(u"FormVersion", 0) >= version_) {
        restorePlacement();
        restoreShowState();
        restoreControls();
    }
    restored_ = true;
    Size border = window_.borderSize();
    window_.setMaximizedPosition({-border.width, -border.height});
}

void FormStorage::restorePlacement() {
    WindowPlacement placement = window_.placement();
    placement.flags = integer(u"Flags", placement.flags);

    const std::u16string* minMax = value(withDesktopSuffix(u"MinMaxPos"));
    if (!minMax)
        minMax = value(u"MinMaxPos");
    if (minMax) {
        auto [minX, minY, maxX, maxY] = parseFour(*minMax, {0, 0, 0, 0});
        placement.minPosition = {minX, minY};
        placement.maxPosition = {maxX, maxY};
    }
    const std::u16string* norm = value(withDesktopSuffix(u"NormPos"));
    if (!norm)
        norm = value(u"NormPos");
    if (norm) {
        Rect& r = placement.normalPosition;
        auto [left, top, right, bottom] = parseFour(*norm, {r.left, r.top, r.right, r.bottom});
        r = {left, top, right, bottom};
    }
    if (!minMax && !norm)
        return;

    const Rect& r = placement.normalPosition;
    int present = window_.pixelsPerInch();
    if (integer(u"PixelsPerInch", present) == present && r.left < r.right &&
        window_.onMonitor({r.left, r.top}) && window_.onMonitor({r.right - 1, r.bottom - 1}))
        window_.setPlacement(placement);
}

void FormStorage::restoreShowState() {
    window_.setShowState(showStateOf(integer(u"ShowCmd", window_.placement().showCmd)));
}

void FormStorage::restoreControls() {
    for (const Property& p : properties_) {
        const std::u16string* text = value(p.key);
        if (!text)
            continue;
        if (p.kind == Kind::Text) {
            window_.setText(p.control, *text);
        } else if (auto checked = parseBoolean(*text)) {
            window_.setChecked(p.control, *checked);
        }
        // A boolean that is none is passed over; the other controls still get theirs.
    }
}

void FormStorage::save() {
    storage_.set(section_, u"FormVersion", integerText(version_));
    if (restored_) {
        WindowPlacement p = window_.placement();
        int showCmd = window_.applicationMinimized() ? kShowMinimized : p.showCmd;
        std::u16string minMax =
            fourNumbers(p.minPosition.x, p.minPosition.y, p.maxPosition.x, p.maxPosition.y);
        const Rect& r = p.normalPosition;
        std::u16string norm = fourNumbers(r.left, r.top, r.right, r.bottom);
        storage_.set(section_, u"ShowCmd", integerText(showCmd));
        storage_.set(section_, u"Flags", integerText(p.flags));
        storage_.set(section_, u"PixelsPerInch", integerText(window_.pixelsPerInch()));
        storage_.set(section_, withDesktopSuffix(u"MinMaxPos"), minMax);
        storage_.set(section_, u"MinMaxPos", minMax);
        storage_.set(section_, withDesktopSuffix(u"NormPos"), norm);
        storage_.set(section_, u"NormPos", norm);
        for (const Property& prop : properties_) {
            storage_.set(section_, prop.key,
                         prop.kind == Kind::Text ? window_.text(prop.control)
                                                 : booleanText(window_.checked(prop.control)));
        }
    }
    saved_ = true;
}

} // namespace quillmark::settings
