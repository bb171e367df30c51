#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>

class QPushButton;
class QWidget;

namespace quillmark::testing {

// Plays the user in front of modal boxes: each step waits until the topmost modal box has the
// given title, then acts on it. Clicks are queued, so the box's own event loop carries them out.
class DialogScript : public QObject {
  public:
    using Action = std::function<void(QWidget*)>;
    DialogScript();
    DialogScript& when(const QString& title, Action action);
    bool finished() const { return steps_.empty(); }
    QStringList seen() const { return seen_; } // titles of the boxes acted on, in order

  private:
    void poll();
    struct Step {
        QString title;
        Action action;
    };
    std::deque<Step> steps_;
    QStringList seen_;
    QTimer timer_;
};

QPushButton* buttonWithText(QWidget* box, const QString& text);
void clickButton(QWidget* box, const QString& text); // fails the test if there is none
int countOf(const QByteArray& haystack, const QByteArray& needle);
QByteArray readAll(const QString& path);

} // namespace quillmark::testing
