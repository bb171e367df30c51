#include "settings/FormStorage.h"

#include "settings/ValueText.h"
#include "text/AsciiText.h"

#include <array>

namespace quillmark::settings {

namespace {

constexpr int kShowMinimized = 2; // SW_SHOWMINIMIZED

std::u16string fourNumbers(int a, int b, int c, int d) {
    return integerText(a) + u',' + integerText(b) + u',' + integerText(c) + u',' + integerText(d);
}

// Four comma-separated numbers; one that does not convert takes its fallback.
std::array<int, 4> parseFour(std::u16string_view text, std::array<int, 4> fallback) {
    std::array<int, 4> out = fallback;
    for (std::size_t i = 0; i < 4; ++i) {
        std::size_t comma = text.find(u',');
        std::u16string_view part = text::trim(text.substr(0, comma), text::isSpace);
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

FormStorage::FormStorage(StoredWindow& window, IniTable& storage, StoredForm form)
    : window_(window), storage_(storage), form_(std::move(form)) {}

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

std::u16string FormStorage::withDesktopSuffix(std::u16string_view key) const {
    Size desktop = window_.desktopSize();
    return std::u16string(key) + u'(' + integerText(desktop.width) + u'x' +
           integerText(desktop.height) + u')';
}

void FormStorage::restore() {
    saved_ = false;
    // A stored version below ours means the values are not ours to apply; the save replaces them.
    if (form_.valuesApply(storage_)) {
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
    placement.flags = form_.integer(storage_, u"Flags", placement.flags);

    const std::u16string* minMax = form_.value(storage_, withDesktopSuffix(u"MinMaxPos"));
    if (!minMax)
        minMax = form_.value(storage_, u"MinMaxPos");
    if (minMax) {
        auto [minX, minY, maxX, maxY] = parseFour(*minMax, {0, 0, 0, 0});
        placement.minPosition = {minX, minY};
        placement.maxPosition = {maxX, maxY};
    }
    const std::u16string* norm = form_.value(storage_, withDesktopSuffix(u"NormPos"));
    if (!norm)
        norm = form_.value(storage_, u"NormPos");
    if (norm) {
        Rect& r = placement.normalPosition;
        auto [left, top, right, bottom] = parseFour(*norm, {r.left, r.top, r.right, r.bottom});
        r = {left, top, right, bottom};
    }
    if (!minMax && !norm)
        return;

    const Rect& r = placement.normalPosition;
    int present = window_.pixelsPerInch();
    if (form_.integer(storage_, u"PixelsPerInch", present) == present && r.left < r.right &&
        window_.onMonitor({r.left, r.top}) && window_.onMonitor({r.right - 1, r.bottom - 1}))
        window_.setPlacement(placement);
}

void FormStorage::restoreShowState() {
    window_.setShowState(
        showStateOf(form_.integer(storage_, u"ShowCmd", window_.placement().showCmd)));
}

void FormStorage::restoreControls() {
    // A boolean that is none is passed over; the other controls still get theirs.
    for (const StoredForm::Property& p : form_.properties()) {
        if (p.kind == StoredForm::Kind::Text) {
            if (auto text = form_.text(storage_, p))
                window_.setText(p.control, *text);
        } else if (auto checked = form_.checked(storage_, p)) {
            window_.setChecked(p.control, *checked);
        }
    }
}

void FormStorage::save() {
    storage_.set(form_.section(), u"FormVersion", integerText(form_.version()));
    if (restored_) {
        WindowPlacement p = window_.placement();
        int showCmd = window_.applicationMinimized() ? kShowMinimized : p.showCmd;
        std::u16string minMax =
            fourNumbers(p.minPosition.x, p.minPosition.y, p.maxPosition.x, p.maxPosition.y);
        const Rect& r = p.normalPosition;
        std::u16string norm = fourNumbers(r.left, r.top, r.right, r.bottom);
        storage_.set(form_.section(), u"ShowCmd", integerText(showCmd));
        storage_.set(form_.section(), u"Flags", integerText(p.flags));
        storage_.set(form_.section(), u"PixelsPerInch", integerText(window_.pixelsPerInch()));
        storage_.set(form_.section(), withDesktopSuffix(u"MinMaxPos"), minMax);
        storage_.set(form_.section(), u"MinMaxPos", minMax);
        storage_.set(form_.section(), withDesktopSuffix(u"NormPos"), norm);
        storage_.set(form_.section(), u"NormPos", norm);
        for (const StoredForm::Property& prop : form_.properties()) {
            storage_.set(form_.section(), prop.key,
                         prop.kind == StoredForm::Kind::Text
                             ? window_.text(prop.control)
                             : booleanText(window_.checked(prop.control)));
        }
    }
    saved_ = true;
}

} // namespace quillmark::settings
