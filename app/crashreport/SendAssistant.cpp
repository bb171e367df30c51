#include "SendAssistant.h"

#include "ScreenshotEditor.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillmark::crashreport {
namespace {

const char* const pageTitles[] = {"Contact Information", "Error Details",
                                  "Screenshot Configuration"};

} // namespace

SendAssistant::SendAssistant(QWidget* parent, const QImage& screenshot, const QString& rememberFile)
    : QDialog(parent), screenshot_(screenshot), rememberFile_(rememberFile) {
    setObjectName(QStringLiteral("SendAssistant"));
    setWindowTitle(QStringLiteral("Send Assistant"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    layout->addWidget(title_);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);

    auto* contact = new QWidget(pages_);
    auto* form = new QFormLayout(contact);
    name_ = new QLineEdit(contact);
    email_ = new QLineEdit(contact);
    remember_ = new QCheckBox(QStringLiteral("remember me"), contact);
    form->addRow(QStringLiteral("your name:"), name_);
    form->addRow(QStringLiteral("your email:"), email_);
    form->addRow(QString(), remember_);
    pages_->addWidget(contact);
    if (!rememberFile_.isEmpty()) {
        QSettings remembered(rememberFile_, QSettings::IniFormat);
        name_->setText(remembered.value(QStringLiteral("contact/name")).toString());
        email_->setText(remembered.value(QStringLiteral("contact/email")).toString());
    }

    auto* error = new QWidget(pages_);
    auto* errorLayout = new QVBoxLayout(error);
    errorLayout->addWidget(
        new QLabel(QStringLiteral("what were you doing when the error occurred?"), error));
    details_ = new QPlainTextEdit(error);
    details_->setFixedHeight(details_->fontMetrics().lineSpacing() * 9 +
                             2 * details_->frameWidth() + 8);
    details_->setTabChangesFocus(true); // Tab moves on, as in every other box of the assistant
    errorLayout->addWidget(details_);
    // The question stays at the top of a page as tall as the screenshot's.
    errorLayout->addStretch(1);
    pages_->addWidget(error);

    auto* shot = new QWidget(pages_);
    auto* shotLayout = new QVBoxLayout(shot);
    attach_ = new QCheckBox(QStringLiteral("attach a screenshot to the bug report"), shot);
    attach_->setChecked(true);
    picture_ = new QLabel(shot);
    picture_->setCursor(Qt::PointingHandCursor);
    picture_->installEventFilter(this);
    picture_->setPixmap(QPixmap::fromImage(
        screenshot_.scaled(320, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    shotLayout->addWidget(attach_);
    shotLayout->addWidget(picture_, 0, Qt::AlignCenter);
    shotLayout->addWidget(new QLabel(QStringLiteral("(click to edit image)"), shot), 0,
                          Qt::AlignCenter);
    pages_->addWidget(shot);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    continue_ = new QPushButton(QStringLiteral("Continue"), this);
    skip_ = new QPushButton(QStringLiteral("Skip"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    for (QPushButton* button : {continue_, skip_, cancel})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    continue_->setDefault(true);

    connect(continue_, &QPushButton::clicked, this, [this] { next(false); });
    connect(skip_, &QPushButton::clicked, this, [this] { next(true); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(email_, &QLineEdit::textChanged, this, &SendAssistant::updateButtons);
    connect(details_, &QPlainTextEdit::textChanged, this, &SendAssistant::updateButtons);
    showPage(0);
}

void SendAssistant::showPage(int page) {
    pages_->setCurrentIndex(page);
    title_->setText(QString::fromLatin1(pageTitles[page]));
    skip_->setEnabled(page == 1);
    updateButtons();
    if (page == 0)
        (email_->text().isEmpty() && !name_->text().isEmpty() ? email_ : name_)->setFocus();
    else if (page == 1)
        details_->setFocus();
    else
        continue_->setFocus();
}

void SendAssistant::updateButtons() {
    const int page = pages_->currentIndex();
    continue_->setEnabled(page == 0   ? !email_->text().trimmed().isEmpty()
                          : page == 1 ? !details_->toPlainText().trimmed().isEmpty()
                                      : true);
}

void SendAssistant::next(bool skipped) {
    const int page = pages_->currentIndex();
    if (page == 1)
        detailsSkipped_ = skipped;
    if (page < pages_->count() - 1) {
        showPage(page + 1);
        return;
    }
    if (!rememberFile_.isEmpty() && remember_->isChecked()) {
        QSettings remembered(rememberFile_, QSettings::IniFormat);
        remembered.setValue(QStringLiteral("contact/name"), name_->text());
        remembered.setValue(QStringLiteral("contact/email"), email_->text());
    }
    accept();
}

QString SendAssistant::name() const {
    return name_->text();
}
QString SendAssistant::email() const {
    return email_->text();
}
QString SendAssistant::details() const {
    return detailsSkipped_ ? QString() : details_->toPlainText();
}
QImage SendAssistant::screenshot() const {
    return attach_->isChecked() ? screenshot_ : QImage();
}

bool SendAssistant::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picture_ && event->type() == QEvent::MouseButtonRelease) {
        ScreenshotEditor editor(this, screenshot_);
        if (editor.exec() == QDialog::Accepted) {
            screenshot_ = editor.image();
            picture_->setPixmap(QPixmap::fromImage(
                screenshot_.scaled(320, 240, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

QImage grabScreen() {
    // Every screen is taken, not our windows only.
    // This and the screenshot editor make 8-bit indexed pictures.
    const auto screens = QGuiApplication::screens();
    QRect desktop;
    for (QScreen* screen : screens)
        desktop |= screen->geometry();
    QImage whole(desktop.size().isEmpty() ? QSize(1, 1) : desktop.size(), QImage::Format_RGB32);
    whole.fill(Qt::black);
    QPainter painter(&whole);
    for (QScreen* screen : screens)
        painter.drawPixmap(screen->geometry().topLeft() - desktop.topLeft(), screen->grabWindow(0));
    painter.end();
    return whole.convertToFormat(QImage::Format_Indexed8);
}

} // namespace quillmark::crashreport
