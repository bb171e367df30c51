#pragma once

#include <QChar>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

class QKeyEvent;
class QWidget;

namespace quillmark::ui {

// The letter after a single "&" in a caption ("&&" is a literal ampersand), upper-cased.
std::optional<QChar> acceleratorOf(const QString& caption);

// The letter of an Alt+letter press (Shift allowed, Ctrl and Meta not); Alt+Space is no
// accelerator.
std::optional<QChar> acceleratorKey(const QKeyEvent& event);

// Hands Alt+letter presses on a window to its controls by a fixed rule instead of Qt's mnemonic
// shortcuts, which would cycle the focus between two controls with the same letter. The press is
// offered first to the labels, then to the other controls, each in the order they were watched;
// the first that takes it ends the search:
// - a label whose buddy can take the focus moves the focus there;
// - a push button that can take the focus is clicked;
// - a radio button that can take the focus receives it and is checked, as an arrow key would.
// Every Alt+letter press on the window is consumed, taken or not, so it never types into a box.
class AcceleratorFilter : public QObject {
    Q_OBJECT
  public:
    explicit AcceleratorFilter(QWidget* window);

    // Call in creation order, for every control of the window.
    void watch(QWidget* control);

    // Offers the letter as a press would; true when a control took it.
    bool offer(QChar letter);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::vector<QWidget*> labels_;
    std::vector<QWidget*> controls_;
};

} // namespace quillmark::ui
