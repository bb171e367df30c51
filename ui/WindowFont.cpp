#include "WindowFont.h"

#include <QFile>
#include <QFontDatabase>
#include <QString>

namespace quillmark::ui {

namespace {

const QString tahoma = QStringLiteral("Tahoma");

// fonts-wine keeps its faces out of the fontconfig path, so they have to be added by file.
void addWineTahoma() {
    if (QFontDatabase::families().contains(tahoma, Qt::CaseInsensitive))
        return;
    for (const char* file :
         {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
        const QString path = QString::fromLatin1(file);
        if (QFile::exists(path))
            QFontDatabase::addApplicationFont(path);
    }
}

} // namespace

QFont windowFont() {
    addWineTahoma();
    QFont font(tahoma);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

} // namespace quillmark::ui
