#pragma once

#include <QDialog>
#include <QImage>

namespace quillmark::crashreport {

// Lets the user black out parts of the screenshot (drag a rectangle) before it is sent.
class ScreenshotEditor : public QDialog {
    Q_OBJECT
  public:
    ScreenshotEditor(QWidget* parent, const QImage& image);
    QImage image() const { return image_; }

  private:
    QImage image_;
};

} // namespace quillmark::crashreport
