#include "ExceptionBox.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace quillmark::crashreport {
namespace {

QHBoxLayout* iconAndText(QStyle::StandardPixmap icon, const QString& text, QWidget* owner) {
    auto* row = new QHBoxLayout;
    auto* picture = new QLabel(owner);
    picture->setPixmap(owner->style()->standardIcon(icon).pixmap(32, 32));
    picture->setAlignment(Qt::AlignTop);
    auto* label = new QLabel(text, owner);
    label->setTextFormat(Qt::PlainText); // a failure's message is shown as it stands
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(picture);
    row->addWidget(label, 1);
    return row;
}

} // namespace

ExceptionBox::ExceptionBox(const QString& title, bool canContinue,
                           std::function<void(QWidget*)> send, std::function<void(QWidget*)> show) {
    setWindowTitle(title);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(iconAndText(QStyle::SP_MessageBoxCritical,
                                  QStringLiteral("An error occurred in the application."), this));
    auto* buttons = new QHBoxLayout;
    auto add = [&](const char* text) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        button->setAutoDefault(false);
        buttons->addWidget(button);
        return button;
    };
    // The box has no save or print button.
    QPushButton* sendButton = add("send bug report");
    QPushButton* showButton = add("show bug report");
    QPushButton* continueButton = add("continue application");
    QPushButton* restartButton = add("restart application");
    QPushButton* closeButton = add("close application");
    layout->addLayout(buttons);

    continueButton->setEnabled(canContinue);
    connect(sendButton, &QPushButton::clicked, this, [this, send] { send(this); });
    connect(showButton, &QPushButton::clicked, this, [this, show] { show(this); });
    connect(continueButton, &QPushButton::clicked, this, [this] { done(Continue); });
    connect(restartButton, &QPushButton::clicked, this, [this] { done(Restart); });
    connect(closeButton, &QPushButton::clicked, this, [this] { done(Close); });
    sendButton->setDefault(true);
    sendButton->setFocus();
}

SimpleBox::SimpleBox(const QString& title, const QString& message, const QString& details) {
    setWindowTitle(title);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(iconAndText(QStyle::SP_MessageBoxWarning, message, this));
    auto* detailBox = new QPlainTextEdit(details, this);
    detailBox->setReadOnly(true);
    detailBox->setVisible(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    auto* more = new QPushButton(QStringLiteral("&Details"), this);
    buttons->addWidget(ok);
    buttons->addWidget(more);
    layout->addLayout(buttons);
    layout->addWidget(detailBox);
    ok->setDefault(true);
    ok->setFocus();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(more, &QPushButton::clicked, this, [this, detailBox] {
        detailBox->setVisible(!detailBox->isVisible());
        adjustSize();
    });
}

WaitBox::WaitBox() {
    setWindowTitle(QStringLiteral("Information"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint & ~Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(iconAndText(QStyle::SP_MessageBoxInformation,
                                  QStringLiteral("Please wait a moment..."), this));
}

void showReport(QWidget* parent, const QString& title, const QString& report) {
    QDialog viewer(parent);
    viewer.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&viewer);
    auto* text = new QPlainTextEdit(report, &viewer);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(text);
    auto* close = new QPushButton(QStringLiteral("Close"), &viewer);
    QObject::connect(close, &QPushButton::clicked, &viewer, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    viewer.resize(800, 600);
    viewer.exec();
}

} // namespace quillmark::crashreport
