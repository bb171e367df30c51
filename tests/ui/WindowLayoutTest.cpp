// The window as it is built: settings, every control's kind, caption and place at 96 pixels per
// inch.
#include "WindowTesting.h"
#include "ufrmMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <string_view>

using quillmark::ui::TfrmMain;

namespace {

using quillmark::testing::showAndActivate;

// The window's own controls live in a namespace; the table names every class without one.
std::string_view unqualified(std::string_view className) {
    // The last separator counts, so "a::b::C" gives "C", and a name without one comes back
    // unchanged. The result points into the argument and must not outlive it.
    const std::size_t colons = className.rfind("::");
    return colons == std::string_view::npos ? className : className.substr(colons + 2);
}

// One row of the table. Bounds are in the window's coordinates. A null caption skips the caption
// check, while an empty one is compared, so those line edits have to start out empty.
struct Expected {
    const char* name;
    const char* className;
    const char* caption; // nullptr where the control has no caption
    QRect bounds;
};

// Row i is compared with child i of the window, so the order of rows is part of the test: a
// control added to the window needs its row at the same position. The right edges are shared too:
// Label1 ends at 72 + 83 = 155 and Label2 at 80 + 75 = 155, while Label6 and Label7 both end at
// 235.
const Expected controls[] = {
    {"Label1", "QLabel", "S&QL Server name", {72, 32, 83, 13}},
    {"Label2", "QLabel", "&Database name", {80, 200, 75, 13}},
    {"Label3", "QLabel", "&Table name", {100, 227, 55, 13}},
    {"Label4", "QLabel", "Source &column name", {57, 296, 98, 13}},
    {"Label5", "QLabel", "Target colu&mn name", {58, 323, 97, 13}},
    {"Label6", "QLabel", "&Login", {210, 128, 25, 13}},
    {"Label7", "QLabel", "&Password", {189, 155, 46, 13}},
    {"Bevel1", "Bevel", nullptr, {16, 391, 465, 10}},
    {"Label8", "QLabel", "&Key column name", {72, 267, 83, 13}},
    {"lblStatus", "QLabel", "...", {100, 365, 12, 13}},
    {"edtServer", "QLineEdit", "", {169, 29, 312, 21}},
    {"edtDB", "QLineEdit", "", {169, 197, 312, 21}},
    {"edtTable", "QLineEdit", "", {169, 224, 312, 21}},
    {"edtColSource", "QLineEdit", "", {169, 293, 312, 21}},
    {"edtColTarget", "QLineEdit", "", {169, 320, 312, 21}},
    {"btnStart", "TButton", "&Start", {16, 360, 75, 25}},
    {"rbAuthWin", "QRadioButton", "&Windows authentication", {169, 64, 208, 17}},
    {"rbAuthSQL", "QRadioButton", "&SQL authentication", {169, 96, 208, 17}},
    {"edtLogin", "QLineEdit", "", {257, 125, 224, 21}},
    {"edtPW", "QLineEdit", "", {257, 152, 224, 21}},
    {"btnClose", "TButton", "Close", {406, 416, 75, 25}},
    {"edtColKey", "QLineEdit", "", {169, 266, 312, 21}},
};

// Tries the kinds in turn by their Qt type. A widget of none of them gives a null string, which is
// why a control without a caption has nullptr in the table and is not asked.
QString captionOf(const QWidget* widget) {
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    return {};
}

// The width a label needs for its text in its own font, worked out apart from the label's own size
// so that the tests can compare the two.
int textWidth(const QLabel* label) {
    QString text = label->text();
    // QLabel treats an ampersand as a shortcut mark only when it has a buddy, and then does not
    // draw it, so it must not be measured. A label with a buddy has to contain one, since its
    // position is used without a check.
    if (label->buddy() != nullptr)
        text.remove(text.indexOf(u'&'), 1);
    // Rounded up, because a text of 54.2 pixels needs 55 whole ones to be drawn uncut.
    return static_cast<int>(std::ceil(QFontMetricsF(label->font()).horizontalAdvance(text)));
}

TEST(WindowLayout, WindowSettings) {
    TfrmMain frm;
    EXPECT_EQ(frm.windowTitle(), "Another Brenlow Software Tool");
    EXPECT_EQ(frm.size(), QSize(507, 456));
    // Minimum and maximum both equal to the size mean that the user cannot resize the window.
    EXPECT_EQ(frm.minimumSize(), QSize(507, 456));
    EXPECT_EQ(frm.maximumSize(), QSize(507, 456));

    const Qt::WindowFlags flags = frm.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

    // QFontInfo tells which font was really found, whereas QFont only repeats what was asked for.
    // A missing face therefore fails here rather than as odd label widths later.
    EXPECT_EQ(QFontInfo(frm.font()).family(), "Tahoma") << "fonts-wine gives a Tahoma face";
    // A font set in points would give -1 here, so this also shows that the size was set in pixels.
    EXPECT_EQ(frm.font().pixelSize(), 11);
}

TEST(WindowLayout, EveryControlInCreationOrderWhereTheTablePutsIt) {
    TfrmMain frm;
    // The radio buttons' group is for screen readers only: it is no control and draws nothing.
    QList<QWidget*> children = frm.findChildren<QWidget*>();
    children.removeOne(frm.authGroup);
    // This has to stop the test, because the loop below takes a child for each row and would run
    // past the end of a shorter list.
    ASSERT_EQ(children.size(), static_cast<qsizetype>(std::size(controls)));
    // Radio buttons exclude each other by default only among children of the same parent.
    EXPECT_EQ(frm.rbAuthWin->parentWidget(), frm.rbAuthSQL->parentWidget())
        << "one group: one parent";
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        const Expected& expected = controls[i];
        SCOPED_TRACE(expected.name);
        const QWidget* control = children[static_cast<qsizetype>(i)];
        EXPECT_EQ(control->objectName(), expected.name);
        EXPECT_EQ(unqualified(control->metaObject()->className()), expected.className);
        if (expected.caption != nullptr) {
            EXPECT_EQ(captionOf(control), expected.caption);
        }
        EXPECT_TRUE(control->toolTip().isEmpty());

        // Mapped to the window, since a control's own position is relative to its parent, which
        // need not be the window.
        const QRect actual(control->mapTo(&frm, QPoint(0, 0)), control->size());
        if (auto* label = qobject_cast<const QLabel*>(control)) {
            // Labels take the width of their text, keeping the edge they are aligned to.
            const bool rightAligned = label->alignment() & Qt::AlignRight;
            // lblStatus has to be the one label that is not right-aligned.
            EXPECT_EQ(rightAligned, label != frm.lblStatus);
            // Only the edge that stays put is compared with the table. If the text of Label3 comes
            // out 57 wide instead of 55, it starts at 98 instead of 100 and still ends at 155.
            if (rightAligned)
                EXPECT_EQ(actual.x() + actual.width(),
                          expected.bounds.x() + expected.bounds.width());
            else
                EXPECT_EQ(actual.x(), expected.bounds.x());
            EXPECT_EQ(actual.y(), expected.bounds.y());
            EXPECT_EQ(actual.height(), 13);
            EXPECT_EQ(actual.width(), textWidth(label));
            EXPECT_NEAR(actual.width(), expected.bounds.width(), 5)
                << "the Tahoma face is not Tahoma's size";
        } else {
            EXPECT_EQ(actual, expected.bounds);
        }
    }
}

TEST(WindowLayout, StartsIdleWithWindowsAuthentication) {
    TfrmMain frm;
    // While a run goes on this Tag is 1, which whileRunning in RunSupport.h relies on; 0 means
    // idle.
    EXPECT_EQ(frm.btnStart->Tag, 0);
    EXPECT_EQ(frm.btnClose->Tag, 0);
    EXPECT_TRUE(frm.btnClose->isEnabled());
    EXPECT_TRUE(frm.rbAuthWin->isChecked());
    EXPECT_FALSE(frm.rbAuthSQL->isChecked());
    EXPECT_EQ(frm.lblStatus->text(), "...");
    for (const QPushButton* button :
         {static_cast<QPushButton*>(frm.btnStart), static_cast<QPushButton*>(frm.btnClose)}) {
        // With both properties off, pressing Enter in a dialog finds no button to click.
        EXPECT_FALSE(button->autoDefault());
        EXPECT_FALSE(button->isDefault());
    }
}

TEST(WindowLayout, PasswordShowsAnAsteriskPerCharacter) {
    TfrmMain frm;
    frm.edtPW->setText("secret");
    EXPECT_EQ(frm.edtPW->echoMode(), QLineEdit::Password);
    // The mask character normally comes from the style, so this pins it to the asterisk: six
    // characters, six asterisks, with the real text still readable through text().
    EXPECT_EQ(frm.edtPW->displayText(), "******");
    EXPECT_EQ(frm.edtPW->text(), "secret");
}

TEST(WindowLayout, LabelsFollowTheirText) {
    TfrmMain frm;
    showAndActivate(frm);
    frm.lblStatus->setText("Processed 12345 items...");
    frm.Label3->setText("&Table or view name");
    // Lets events still waiting in the queue arrive before the places are read.
    QCoreApplication::processEvents();

    EXPECT_EQ(frm.lblStatus->x(), 100);
    EXPECT_EQ(frm.lblStatus->width(), textWidth(frm.lblStatus));
    EXPECT_GT(frm.lblStatus->width(), 100);
    // The table puts Label3 at 100 with a width of 55, so its right edge must stay at 155 and the
    // longer text has to grow to the left.
    EXPECT_EQ(frm.Label3->x() + frm.Label3->width(), 155);
    EXPECT_EQ(frm.Label3->width(), textWidth(frm.Label3));
}

// The status line must show what a plain label with its alignment and text format shows.
TEST(WindowLayout, StatusLooksAsAPlainLabel) {
    TfrmMain frm;
    showAndActivate(frm);
    QLabel plain(&frm);
    plain.setTextFormat(Qt::PlainText);
    plain.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Besides real status texts, up to the largest 32-bit number, these cover kerning pairs,
    // ligatures, an ampersand that must show as itself, a tab and a line break, and Cyrillic and
    // right-to-left letters.
    const char* texts[] = {"...",
                           "Connected to database...",
                           "Processed 1 items...",
                           "Processed 12345 items...",
                           "Processed 2147483647 items...",
                           "AVAWAT Te To fi ffl & x",
                           "tab\tand\nnew line",
                           "\u00e4\u00df\u20ac \u0416 \u05d0\u05d1",
                           ""};
    for (bool enabled : {true, false}) {
        for (const char* text : texts) {
            SCOPED_TRACE(text);
            frm.lblStatus->setEnabled(enabled);
            plain.setEnabled(enabled);
            frm.lblStatus->setText(QString::fromUtf8(text));
            plain.setText(QString::fromUtf8(text));
            QCoreApplication::processEvents();
            // Two pixels more on each side, so that anything drawn outside the label is compared
            // as well.
            const QRect area = frm.lblStatus->geometry().adjusted(-2, -2, 2, 2);
            plain.setGeometry(frm.lblStatus->geometry());
            // Just one of the two labels is visible in each picture, at the same place over the
            // same background, so a difference can only come from how they draw. The last two
            // calls of the pass put lblStatus back for the next text.
            plain.hide();
            frm.lblStatus->show();
            const QImage shown = frm.grab(area).toImage();
            frm.lblStatus->hide();
            plain.show();
            EXPECT_EQ(shown, frm.grab(area).toImage());
            plain.hide();
            frm.lblStatus->show();
        }
    }
}

TEST(WindowLayout, DrawsAtTheScreensScale) {
    // Run once more with QT_SCALE_FACTOR=2 (see CMakeLists.txt): every size above holds in
    // device-independent pixels while the picture doubles.
    TfrmMain frm;
    showAndActivate(frm);
    const qreal scale = frm.devicePixelRatioF();
    // An unset variable reads as 0 and so expects a scale of 1. With 2, the picture below has to
    // be 1014 by 912 pixels.
    EXPECT_EQ(scale, qEnvironmentVariableIntValue("QT_SCALE_FACTOR") == 2 ? 2.0 : 1.0);
    EXPECT_EQ(frm.grab().toImage().size(), QSize(507, 456) * scale);
}

TEST(WindowLayout, BevelIsALoweredLineAlongItsBottom) {
    TfrmMain frm;
    const QImage image = frm.Bevel1->grab().toImage();
    const int scale = static_cast<int>(image.devicePixelRatio());
    // Stops the test if the picture has another height, as the loop reads pixels by row number.
    ASSERT_EQ(image.height(), 10 * scale);
    const int x = image.width() / 2;
    const QRgb face = frm.palette().color(QPalette::Window).rgb();
    const QRgb shadow = frm.palette().color(QPalette::Dark).rgb();
    const QRgb highlight = frm.palette().color(QPalette::Light).rgb();
    for (int y = 0; y < 10; ++y) {
        // Rows 0 to 7 are background, row 8 is the dark line and row 9 the light one below it. One
        // column in the middle stands for the whole width.
        const QRgb expected = y < 8 ? face : y == 8 ? shadow : highlight;
        // Each logical row covers as many picture rows as the scale: at 2, row 8 is picture rows
        // 16 and 17.
        for (int row = y * scale; row < (y + 1) * scale; ++row)
            EXPECT_EQ(image.pixel(x, row), expected) << "row " << y;
    }
}

} // namespace
