#pragma once

#include <QProxyStyle>

namespace quillmark::ui {

// Masks a password box with "*" whatever the platform's own mask character is.
class AsteriskPasswordStyle : public QProxyStyle {
    Q_OBJECT
  public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

} // namespace quillmark::ui
