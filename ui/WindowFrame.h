#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtGlobal>

class QWidget;

namespace quillmark::ui {

// Device pixels per device-independent pixel on the screen the window is on.
qreal screenScale(const QWidget& window);

// A device-independent coordinate or length in device pixels, at `scale`.
int toPixels(int dip, qreal scale);

// The size of the window with the window manager's frame around it, in the window system's own
// pixels (device pixels), known before the window is first shown: on X11 the window manager is
// asked for its frame (_NET_REQUEST_FRAME_EXTENTS), which Qt learns only once the window is
// mapped. Without a frame where nothing tells it. Creates the window's native window.
QSize frameSizeInPixels(QWidget& window);

// Puts the window's frame's top-left corner at `frame`, in the window system's own pixels (device
// pixels). Once the window is being shown, exactly also where Qt's device-independent coordinates
// cannot say that pixel; before, to Qt's nearest step.
void placeFrameInPixels(QWidget& window, QPoint frame);

// Tells the window manager that the window's size is fixed: besides Qt's size hints (minimum and
// maximum equal), on X11 Motif hints without the resize and maximise functions and decorations,
// which Qt offers even for a fixed size. Creates the window's native window.
void refuseResizing(QWidget& window);

// The frame rectangle of a window in the window system's own pixels (device
// pixels), without the rounding of Qt's device-independent coordinates at fractional scales.
QRect nativeFrameGeometry(const QWidget& window);

// The frame rectangle the window has when restored, while it is minimised, maximised or full
// screen, in the window system's own pixels.
QRect normalFrameInPixels(const QWidget& window);

} // namespace quillmark::ui
