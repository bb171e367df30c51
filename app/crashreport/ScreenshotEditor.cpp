#include "ScreenshotEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillmark::crashreport {
namespace {

class Canvas : public QLabel {
  public:
    explicit Canvas(QImage& image) : image_(image) { setPixmap(QPixmap::fromImage(image_)); }

  protected:
    void mousePressEvent(QMouseEvent* event) override { from_ = event->position().toPoint(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QImage rgb = image_.convertToFormat(QImage::Format_RGB32);
        QPainter(&rgb).fillRect(QRect(from_, event->position().toPoint()).normalized(), Qt::black);
        image_ = rgb.convertToFormat(QImage::Format_Indexed8);
        setPixmap(QPixmap::fromImage(image_));
    }

  private:
    QImage& image_;
    QPoint from_;
};

} // namespace

ScreenshotEditor::ScreenshotEditor(QWidget* parent, const QImage& image)
    : QDialog(parent), image_(image) {
    setWindowTitle(QStringLiteral("Screenshot"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel(QStringLiteral("Drag over what should not be seen to black it out."), this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(new Canvas(image_));
    layout->addWidget(scroll);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(900, 650);
}

} // namespace quillmark::crashreport
