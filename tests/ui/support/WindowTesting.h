#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <Qt>
#include <functional>
#include <ostream>
#include <vector>

class QWidget;

namespace quillmark::testing {

// Shows the window and waits until it is the active window, so that focus and keys behave as on a
// desktop.
void showAndActivate(QWidget& window);

// A key press and release as the keyboard would deliver it: to the focused control, else to the
// window.
void press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// What a modal message box showed.
struct ShownBox {
    bool shown = false;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool okOnly = false; // its only button is OK
    int buttons = 0;
};

// The one way the tests answer message boxes: for as long as it lives, every modal message box is
// recorded, `whileShown` runs while it is up, then its OK button is clicked (else it is rejected).
// Looks every `intervalMs` from the event loop of whoever shows the box.
class MessageBoxWatcher {
  public:
    explicit MessageBoxWatcher(std::function<void()> whileShown = {}, int intervalMs = 10);
    // Every box answered so far, in order.
    const std::vector<ShownBox>& boxes() const { return boxes_; }
    // The first box; one with `shown` false while there was none.
    const ShownBox& box() const { return boxes_.empty() ? none_ : boxes_.front(); }

  private:
    void poll();

    std::function<void()> whileShown_;
    std::vector<ShownBox> boxes_;
    ShownBox none_;
    bool answering_ = false;
    QTimer timer_;
};

} // namespace quillmark::testing

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
