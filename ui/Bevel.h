#pragma once

#include <QFrame>

namespace quillmark::ui {

// A separator drawn as a lowered line along the bottom edge of its rectangle.
class Bevel : public QFrame {
    Q_OBJECT
  public:
    using QFrame::QFrame;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillmark::ui
