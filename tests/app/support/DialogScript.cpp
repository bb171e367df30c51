#include "DialogScript.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

namespace quillmark::testing {

DialogScript::DialogScript() {
    connect(&timer_, &QTimer::timeout, this, &DialogScript::poll);
    timer_.start(20);
}

DialogScript& DialogScript::when(const QString& title, Action action) {
    steps_.push_back({title, std::move(action)});
    return *this;
}

void DialogScript::poll() {
    QWidget* box = QApplication::activeModalWidget();
    if (steps_.empty() || !box || !box->isVisible() || box->windowTitle() != steps_.front().title)
        return;
    Step step = std::move(steps_.front());
    steps_.pop_front();
    seen_ << step.title;
    step.action(box);
}

QPushButton* buttonWithText(QWidget* box, const QString& text) {
    for (QPushButton* button : box->findChildren<QPushButton*>())
        if (button->text() == text && button->isVisible())
            return button;
    return nullptr;
}

void clickButton(QWidget* box, const QString& text) {
    QPushButton* button = buttonWithText(box, text);
    ASSERT_NE(button, nullptr) << "no button \"" << text.toStdString() << "\" on \""
                               << box->windowTitle().toStdString() << '"';
    QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
}

int countOf(const QByteArray& haystack, const QByteArray& needle) {
    return static_cast<int>(haystack.count(needle));
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace quillmark::testing
