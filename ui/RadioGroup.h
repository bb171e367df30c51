#pragma once

#include <QWidget>

namespace quillmark::ui {

// Holds radio buttons that form one choice, so that a screen reader reads them as one group under
// the group's accessible name. Draws nothing of its own.
class RadioGroup : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
};

} // namespace quillmark::ui
