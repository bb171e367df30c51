#include "WindowTesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace quillmark::testing {

void ShowAndActivate(QWidget& window) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

void Press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target != nullptr ? target : &window, key, modifiers);
}

MessageBoxAnswerer::MessageBoxAnswerer(std::function<void()> whileShown) : whileShown_(std::move(whileShown)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(10);
}

void MessageBoxAnswerer::poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box_.shown)
        return;
    timer_.stop();
    box_.shown = true;
    box_.title = box->windowTitle();
    box_.text = box->text();
    box_.errorIcon = box->icon() == QMessageBox::Critical;
    box_.buttons = static_cast<int>(box->buttons().size());
    if (whileShown_)
        whileShown_();
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->reject();
}

} // namespace quillmark::testing
