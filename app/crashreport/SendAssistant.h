#pragma once

#include <QDialog>
#include <QImage>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace quillmark::crashreport {

// What the user gives before a report is handed to the mail program, in three pages: contact
// information, what they were doing, and whether to attach the screenshot.
class SendAssistant : public QDialog {
    Q_OBJECT
  public:
    SendAssistant(QWidget* parent, const QImage& screenshot, const QString& rememberFile);

    QString name() const;
    QString email() const;
    QString details() const;   // empty if skipped
    QImage screenshot() const; // null if not to be attached

    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showPage(int page);
    void next(bool skipped);
    void updateButtons();

    QStackedWidget* pages_;
    QLabel* title_;
    QLineEdit* name_;
    QLineEdit* email_;
    QCheckBox* remember_;
    QPlainTextEdit* details_;
    bool detailsSkipped_ = false;
    QCheckBox* attach_;
    QLabel* picture_;
    QImage screenshot_;
    QPushButton* continue_;
    QPushButton* skip_;
    QString rememberFile_;
};

// The whole screen (every monitor) at 8 bits per pixel.
QImage grabScreen();

} // namespace quillmark::crashreport
