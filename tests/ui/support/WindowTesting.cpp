#include "WindowTesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace quillmark::testing {

void showAndActivate(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

void press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target != nullptr ? target : &window, key, modifiers);
}

MessageBoxAnswerer::MessageBoxAnswerer(std::function<void()> whileShown)
    : whileShown_(std::move(whileShown)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(10);
}

void MessageBoxAnswerer::poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box_.shown)
        return;
    timer_.stop();
    box_ = answerBox(*box, whileShown_);
}

ShownBox answerBox(QMessageBox& box, const std::function<void()>& whileShown) {
    ShownBox seen;
    seen.shown = true;
    seen.title = box.windowTitle();
    seen.text = box.text();
    seen.format = box.textFormat();
    seen.icon = box.icon();
    seen.okOnly = box.standardButtons() == QMessageBox::Ok;
    seen.buttons = static_cast<int>(box.buttons().size());
    if (whileShown)
        whileShown();
    if (QAbstractButton* ok = box.button(QMessageBox::Ok))
        ok->click();
    else
        box.reject();
    return seen;
}

} // namespace quillmark::testing
