/*
 * Routes Alt+letter presses to the controls of a window. The filter sits on the window and on each
 * watched control, so it sees a key event before the receiver does; eventFilter extracts the
 * letter and offer looks for a caption that has it. Both sides are upper-cased, which makes the
 * comparison independent of case.
 */
#include "AcceleratorFilter.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

namespace quillmark::ui {

// Stops one short of the end, so a trailing "&" marks nothing. In "R&&D &x" the pair is stepped
// over as a whole and the result is X.
std::optional<QChar> acceleratorOf(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&')
            continue;
        if (caption[i + 1] != u'&')
            return caption[i + 1].toUpper();
        ++i; // "&&"
    }
    return std::nullopt;
}

std::optional<QChar> acceleratorKey(const QKeyEvent& event) {
    const Qt::KeyboardModifiers others =
        event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    if (others != Qt::AltModifier)
        return std::nullopt;
    const int key = event.key();
    // The key code rather than the text: with Alt held some platforms deliver no text.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return QChar(key);
    // Reached by keys other than A-Z and 0-9, such as letters of other scripts, which count only
    // if the event carries one printable character.
    const QString text = event.text();
    if (text.size() == 1 && text[0].isPrint() && !text[0].isSpace())
        return text[0].toUpper();
    return std::nullopt;
}

namespace {

bool canFocus(const QWidget* widget) {
    return widget != nullptr && widget->isVisible() && widget->isEnabled();
}

bool matches(const QString& caption, QChar letter) {
    const std::optional<QChar> accelerator = acceleratorOf(caption);
    return accelerator && *accelerator == letter;
}

} // namespace

AcceleratorFilter::AcceleratorFilter(QWidget* window) : QObject(window) {
    window->installEventFilter(this);
}

// Keeps the bare pointer, so a control must outlive any later offer.
void AcceleratorFilter::watch(QWidget* control) {
    (qobject_cast<QLabel*>(control) != nullptr ? labels_ : controls_).push_back(control);
    control->installEventFilter(this);
}

bool AcceleratorFilter::offer(QChar letter) {
    for (QWidget* widget : labels_) {
        // Safe without a check because watch puts nothing but labels in this list.
        auto* label = static_cast<QLabel*>(widget);
        QWidget* buddy = label->buddy();
        if (label->isEnabled() && canFocus(buddy) && matches(label->text(), letter)) {
            buddy->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
    }
    for (QWidget* widget : controls_) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (button == nullptr || !canFocus(button) || !matches(button->text(), letter))
            continue;
        // Focus and check are set directly here, while other buttons go through click, which
        // leaves the focus alone.
        if (qobject_cast<QRadioButton*>(button) != nullptr) {
            button->setFocus(Qt::ShortcutFocusReason);
            button->setChecked(true);
        } else {
            button->click();
        }
        return true;
    }
    return false;
}

bool AcceleratorFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const std::optional<QChar> letter = acceleratorKey(*static_cast<QKeyEvent*>(event));
    if (!letter)
        return QObject::eventFilter(watched, event);
    // Claiming the override keeps Qt's mnemonic shortcuts out; the press itself then comes here.
    event->accept();
    // One press can arrive as both an override and a key press; acting on the second alone keeps a
    // button from being clicked twice.
    if (event->type() == QEvent::KeyPress)
        offer(*letter);
    return true;
}

} // namespace quillmark::ui
