/*
 * Shows windows, sends them keys and answers modal message boxes for the UI tests. A modal box
 * holds up the code that opened it but runs an event loop of its own. The watcher's timer still
 * fires in that loop, so poll() can record the box and close it.
 */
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

MessageBoxWatcher::MessageBoxWatcher(std::function<void()> whileShown, int intervalMs)
    : whileShown_(std::move(whileShown)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start(intervalMs);
}

void MessageBoxWatcher::poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // A box already clicked may still be the modal widget until its loop has ended; `whileShown`
    // may run events, this poll among them.
    if (box == nullptr || !box->isVisible() || answering_)
        return;
    answering_ = true;
    // Copied before whileShown_ runs, so nothing it does to the box alters the record.
    ShownBox seen;
    seen.shown = true;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.format = box->textFormat();
    seen.icon = box->icon();
    seen.okOnly = box->standardButtons() == QMessageBox::Ok;
    seen.buttons = static_cast<int>(box->buttons().size());
    if (whileShown_)
        whileShown_();
    // Stored before the click, so the entry is there once the code that opened the box carries on.
    boxes_.push_back(seen);
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
        ok->click();
    else
        box->reject();
    answering_ = false;
}

} // namespace quillmark::testing
