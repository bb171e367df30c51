#include "Bevel.h"

#include <QPainter>

namespace quillmark::ui {

void Bevel::paintEvent(QPaintEvent*) {
    // Shadow above highlight: the line looks cut into the face, as a lowered bevel does. Filled
    // rectangles cover whole pixels at any screen scale, where a thin pen would straddle two.
    QPainter painter(this);
    painter.fillRect(0, height() - 2, width(), 1, palette().color(QPalette::Dark));
    painter.fillRect(0, height() - 1, width(), 1, palette().color(QPalette::Light));
}

} // namespace quillmark::ui
