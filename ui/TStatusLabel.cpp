#include "TStatusLabel.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOption>
#include <QTextLine>
#include <QTextOption>

TStatusLabel::TStatusLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextFormat(Qt::PlainText);
    // The window's face behind the text, so a new count does not repaint the window under it.
    setAutoFillBackground(true);
}

bool TStatusLabel::IsPlainLine() const {
    // Text and a picture, pixmap or movie exclude each other: each one set clears the others.
    if (text().isEmpty())
        return false;
    if (textFormat() != Qt::PlainText || frameWidth() != 0 || margin() != 0 || indent() > 0 ||
        alignment() != (Qt::AlignLeft | Qt::AlignTop) || layoutDirection() != Qt::LeftToRight || wordWrap())
        return false;
    // What QPainter::drawText would lay out differently from a single line.
    for (QChar c : text()) {
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
            c == QChar(0x9c))
            return false;
    }
    return true;
}

void TStatusLabel::LayOut() {
    if (FLaidOut && FLaidOutText == text() && FLaidOutFont == font())
        return;
    FLaidOut = true;
    FLaidOutText = text();
    FLaidOutFont = font();
    FLayout.setText(FLaidOutText);
    FLayout.setFont(FLaidOutFont);
    // As QPainter::drawText lays out a line that is not wrapped.
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(Qt::LeftToRight);
    FLayout.setTextOption(option);
    FLayout.setCacheEnabled(true);
    FLayout.beginLayout();
    QTextLine line = FLayout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, 0));
    }
    FLayout.endLayout();
}

qreal TStatusLabel::textWidth() {
    if (!IsPlainLine())
        return QFontMetricsF(font()).horizontalAdvance(text());
    LayOut();
    return FLayout.lineCount() > 0 ? FLayout.lineAt(0).horizontalAdvance() : 0.0;
}

void TStatusLabel::paintEvent(QPaintEvent* event) {
    if (!IsPlainLine()) {
        QLabel::paintEvent(event);
        return;
    }
    LayOut();
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    painter.setPen(QPen(option.palette.brush(foregroundRole()), painter.pen().widthF()));
    const QRect area = contentsRect();
    const QRectF bounds(area.topLeft(), QSizeF(FLayout.lineAt(0).horizontalAdvance(), FLayout.lineAt(0).height()));
    // drawText clips to the label where the text would spill over it.
    if (!QRectF(area).contains(bounds))
        painter.setClipRect(area, Qt::IntersectClip);
    FLayout.draw(&painter, area.topLeft());
}
