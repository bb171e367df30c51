#pragma once

#include <QFont>

namespace quillmark::ui {

// Tahoma, 11 pixels high (8 point at 96 pixels per inch). Where the system has no Tahoma, the
// Tahoma-compatible face of Debian's fonts-wine is used if present, else the nearest sans-serif.
// The size is in device-independent pixels, so text scales with the screen exactly as the
// control geometry does.
QFont windowFont();

} // namespace quillmark::ui
