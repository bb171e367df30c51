#include "TBevel.h"

#include <QPainter>

void TBevel::paintEvent(QPaintEvent*) {
    // Shadow above highlight: the line looks cut into the face, as a lowered bevel does.
    QPainter painter(this);
    const int bottom = height() - 1;
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, bottom - 1, width() - 1, bottom - 1);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, bottom, width() - 1, bottom);
}
