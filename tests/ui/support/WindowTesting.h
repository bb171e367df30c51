#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <Qt>
#include <functional>
#include <ostream>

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

// The one way the tests answer a message box: records it, runs `whileShown` while it is up, then
// clicks its OK button (else rejects it).
ShownBox answerBox(QMessageBox& box, const std::function<void()>& whileShown = {});

// For as long as it lives, answers the next modal message box: records it, runs `whileShown` while
// it is up, then clicks its OK button. Works from the event loop of whoever shows the box.
class MessageBoxAnswerer {
  public:
    explicit MessageBoxAnswerer(std::function<void()> whileShown = {});
    const ShownBox& box() const { return box_; }

  private:
    void poll();

    std::function<void()> whileShown_;
    ShownBox box_;
    QTimer timer_;
};

} // namespace quillmark::testing

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
