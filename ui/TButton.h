#pragma once

#include <QPushButton>

class QKeyEvent;

namespace quillmark::ui {

// A push button that carries a number of the window's own, as the run's state.
class TButton : public QPushButton {
    Q_OBJECT
  public:
    using QPushButton::QPushButton;
    int Tag = 0;

  protected:
    // Enter clicks the focused button, as Space does, without making it a default button.
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace quillmark::ui
