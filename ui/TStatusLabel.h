#pragma once

#include <QFont>
#include <QLabel>
#include <QString>
#include <QTextLayout>

// The status line: a left-aligned, one-line label that is updated after every row of a run. It
// shapes each new text once, for measuring and painting alike, and paints its own background, so
// an update repaints only this label; the pixels are those of a plain QLabel.
class TStatusLabel : public QLabel {
    Q_OBJECT
public:
    explicit TStatusLabel(const QString& text, QWidget* parent = nullptr);

    // The advance of the text as painted, in device-independent pixels.
    qreal textWidth();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Whether the label shows one plain line of text at the top left, which is all the fast path draws.
    bool IsPlainLine() const;
    void LayOut();

    QTextLayout FLayout;
    QString FLaidOutText;
    QFont FLaidOutFont;
    bool FLaidOut = false;
};
