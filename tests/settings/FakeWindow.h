#pragma once

#include "settings/StoredWindow.h"

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillmark::settings {

// A window without widgets: a fixed-size window that starts centred on its one screen, the
// program's text boxes and its two radio buttons, which form one group.
class FakeWindow : public StoredWindow {
  public:
    std::vector<Rect> monitors{{0, 0, 1920, 1080}};
    Size desktop{1920, 1080};
    int ppi = 96;
    bool visible = true;
    ShowState state = ShowState::Normal;
    bool appMinimized = false;
    WindowPlacement current{0, 1, {-1, -1}, {-1, -1}, {700, 300, 1220, 795}};
    int placementsSet = 0;
    std::map<std::string, std::u16string, std::less<>> texts{
        {"edtServer", u""},    {"edtDB", u""},        {"edtTable", u""}, {"edtColKey", u""},
        {"edtColSource", u""}, {"edtColTarget", u""}, {"edtLogin", u""}, {"edtPW", u""}};
    bool authSql = false, authWin = true;

    WindowPlacement placement() const override {
        WindowPlacement p = current;
        p.showCmd = !visible                        ? 0
                    : state == ShowState::Minimized ? 2
                    : state == ShowState::Maximized ? 3
                                                    : 1;
        return p;
    }
    void setPlacement(const WindowPlacement& p) override {
        current = p;
        ++placementsSet;
    }
    void setMaximizedPosition(Point position) override { current.maxPosition = position; }
    void setShowState(ShowState s) override { state = s; }
    bool applicationMinimized() const override { return appMinimized; }
    Size borderSize() const override { return {1, 1}; }
    int pixelsPerInch() const override { return ppi; }
    Size desktopSize() const override { return desktop; }
    bool onMonitor(Point p) const override {
        for (const Rect& m : monitors)
            if (p.x >= m.left && p.x < m.right && p.y >= m.top && p.y < m.bottom)
                return true;
        return false;
    }
    std::u16string text(std::string_view control) const override { return textBox(control); }
    void setText(std::string_view control, std::u16string_view text) override {
        textBox(control) = text;
    }
    bool checked(std::string_view control) const override { return radio(control); }
    void setChecked(std::string_view control, bool on) override {
        radio(control) = on;
        if (on)
            (control == "rbAuthSQL" ? authWin : authSql) = false; // one group
    }

  private:
    const std::u16string& textBox(std::string_view control) const {
        auto it = texts.find(control);
        if (it == texts.end())
            throw std::invalid_argument("no control " + std::string(control));
        return it->second;
    }
    std::u16string& textBox(std::string_view control) {
        return const_cast<std::u16string&>(std::as_const(*this).textBox(control));
    }
    const bool& radio(std::string_view control) const {
        if (control == "rbAuthSQL")
            return authSql;
        if (control == "rbAuthWin")
            return authWin;
        throw std::invalid_argument("no control " + std::string(control));
    }
    bool& radio(std::string_view control) {
        return const_cast<bool&>(std::as_const(*this).radio(control));
    }
};

} // namespace quillmark::settings
