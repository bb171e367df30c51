#pragma once

#include <string>
#include <string_view>

namespace quillmark::settings {

struct Point {
    int x = 0, y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Edges in screen pixels; right and bottom lie just outside.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Size {
    int width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Where a window stands, in the terms of Windows' WINDOWPLACEMENT.
struct WindowPlacement {
    int flags = 0;
    int showCmd = 0; // SW_HIDE 0, SW_SHOWNORMAL 1, SW_SHOWMINIMIZED 2, SW_SHOWMAXIMIZED 3, ...
    Point minPosition;
    Point maxPosition;
    Rect normalPosition;
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

enum class ShowState { Normal, Minimized, Maximized };

// What the form storage needs of the window it keeps: its placement, the screen it stands on and
// the values of its controls, named as the window names them.
class StoredWindow {
  public:
    virtual ~StoredWindow() = default;

    // The present placement; the show state is SW_HIDE while the window is not visible.
    virtual WindowPlacement placement() const = 0;
    // Sets the whole placement in one step, switching off the window's own start-up centring.
    virtual void setPlacement(const WindowPlacement& placement) = 0;
    // The position kept as the maximised one, written by later saves.
    virtual void setMaximizedPosition(Point position) = 0;
    // Normal and maximised are window states; minimised minimises the application as a whole.
    virtual void setShowState(ShowState state) = 0;
    virtual bool applicationMinimized() const = 0;

    // The system's border width and height for this window's border style.
    virtual Size borderSize() const = 0;
    virtual int pixelsPerInch() const = 0;
    // The whole desktop, all monitors, in pixels.
    virtual Size desktopSize() const = 0;
    virtual bool onMonitor(Point point) const = 0;

    // Control properties by control name; throw std::invalid_argument for an unknown control.
    virtual std::u16string text(std::string_view control) const = 0;
    virtual void setText(std::string_view control, std::u16string_view text) = 0;
    virtual bool checked(std::string_view control) const = 0;
    virtual void setChecked(std::string_view control, bool checked) = 0;
};

} // namespace quillmark::settings
