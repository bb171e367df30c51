/*
 * Overrides the two style hints that govern password masking, so typed characters turn into
 * asterisks at once; other hints go to the base proxy style.
 */
#include "AsteriskPasswordStyle.h"

namespace quillmark::ui {

int AsteriskPasswordStyle::styleHint(StyleHint hint, const QStyleOption* option,
                                     const QWidget* widget, QStyleHintReturn* returnData) const {
    switch (hint) {
    case SH_LineEdit_PasswordCharacter:
        return '*';
    case SH_LineEdit_PasswordMaskDelay:
        return 0; // never show the last typed character
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

} // namespace quillmark::ui
