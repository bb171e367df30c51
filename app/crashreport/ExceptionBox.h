#pragma once

#include <QDialog>
#include <functional>

class QPushButton;

namespace quillmark::crashreport {

// The box for a reported failure: send or show the report, or continue, restart or close the
// program. Sending and showing leave the box open; the other three end it with their choice.
class ExceptionBox : public QDialog {
    Q_OBJECT
  public:
    enum Choice { Continue = 1, Restart, Close };

    // `canContinue` is false where nothing is left to go back to (the box of a crashed process).
    ExceptionBox(const QString& title, bool canContinue, std::function<void(QWidget*)> send,
                 std::function<void(QWidget*)> show);
};

// The simple box of failures filtered out of reporting: the message, "&OK", and "&Details" for
// the exception's class.
class SimpleBox : public QDialog {
    Q_OBJECT
  public:
    SimpleBox(const QString& title, const QString& message, const QString& details);
};

// "Information" / "Please wait a moment..." while a report is put together.
class WaitBox : public QDialog {
    Q_OBJECT
  public:
    WaitBox();
};

// The report in a read-only text box.
void showReport(QWidget* parent, const QString& title, const QString& report);

} // namespace quillmark::crashreport
