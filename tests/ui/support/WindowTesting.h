#pragma once

#include <QString>
#include <QTimer>
#include <Qt>
#include <functional>
#include <ostream>

class QWidget;

namespace quillmark::testing {

// Shows the window and waits until it is the active window, so that focus and keys behave as on a desktop.
void ShowAndActivate(QWidget& window);

// A key press and release as the keyboard would deliver it: to the focused control, else to the window.
void Press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// What a modal message box showed.
struct ShownBox {
    bool shown = false;
    QString title;
    QString text;
    bool errorIcon = false;
    int buttons = 0;
};

// For as long as it lives, answers the next modal message box: records it, runs `whileShown` while it
// is up, then clicks its OK button. Works from the event loop of whoever shows the box.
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
