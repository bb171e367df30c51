#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

class QWidget;

// The window manager's frame around a top-level window, in device-independent pixels, known
// before the window is first shown: on X11 the window manager is asked for it
// (_NET_REQUEST_FRAME_EXTENTS), since Qt learns it only once the window is mapped. Zero where
// nothing tells it. Creates the window's native window.
QMargins FrameMargins(QWidget& window);

// Puts the window's frame at `frame`'s top-left corner, the client area sized from `frame`, as one
// step on the window system: the client area is placed where the frame leaves it, so no window
// manager moves it again by the frame's size.
void PlaceFrame(QWidget& window, const QRect& frame);

// Puts the window's frame's top-left corner at `frame`, in the window system's own pixels (device
// pixels), exactly also where Qt's device-independent coordinates cannot say that pixel.
void PlaceFrameInPixels(QWidget& window, QPoint frame);

// The frame rectangle and the screen of a window in the window system's own pixels (device
// pixels), without the rounding of Qt's device-independent coordinates at fractional scales.
QRect NativeFrameGeometry(const QWidget& window);
