#include "ufrmMain.h"

#include "AcceleratorFilter.h"
#include "AsteriskPasswordStyle.h"
#include "Bevel.h"
#include "RadioGroup.h"
#include "WindowFont.h"
#include "WindowFrame.h"
#include "ufrmMainAccessible.h"

#include <QCloseEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <cmath>
#include <limits>
#include <qpa/qplatformscreen.h>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace quillmark::ui {

namespace {

enum class Kind { Label, StatusLabel, Bevel, Edit, PasswordEdit, Button, RadioButton };

using Slot = std::variant<QLabel * TfrmMain::*, QFrame * TfrmMain::*, QLineEdit * TfrmMain::*,
                          TButton * TfrmMain::*, QRadioButton * TfrmMain::*>;

constexpr int kNoTabStop = -1;

struct ControlRow {
    const char* name;
    Slot control;
    Kind kind;
    const char* caption;
    QRect bounds; // left, top, width, height at 96 pixels per inch
    int tabOrder;
    QLineEdit* TfrmMain::*focusLink; // labels only
};

// In creation order, which decides who gets an accelerator letter first.
const ControlRow controlRows[] = {
    // clang-format off
    {"Label1",       &TfrmMain::Label1,       Kind::Label,        "S&QL Server name",        {72, 32, 83, 13},    kNoTabStop, &TfrmMain::edtServer},
    {"Label2",       &TfrmMain::Label2,       Kind::Label,        "&Database name",          {80, 200, 75, 13},   kNoTabStop, &TfrmMain::edtDB},
    {"Label3",       &TfrmMain::Label3,       Kind::Label,        "&Table name",             {100, 227, 55, 13},  kNoTabStop, &TfrmMain::edtTable},
    {"Label4",       &TfrmMain::Label4,       Kind::Label,        "Source &column name",     {57, 296, 98, 13},   kNoTabStop, &TfrmMain::edtColSource},
    {"Label5",       &TfrmMain::Label5,       Kind::Label,        "Target colu&mn name",     {58, 323, 97, 13},   kNoTabStop, &TfrmMain::edtColTarget},
    {"Label6",       &TfrmMain::Label6,       Kind::Label,        "&Login",                  {210, 128, 25, 13},  kNoTabStop, &TfrmMain::edtLogin},
    {"Label7",       &TfrmMain::Label7,       Kind::Label,        "&Password",               {189, 155, 46, 13},  kNoTabStop, &TfrmMain::edtPW},
    {"Bevel1",       &TfrmMain::Bevel1,       Kind::Bevel,        "",                        {16, 391, 465, 10},  kNoTabStop, nullptr},
    {"Label8",       &TfrmMain::Label8,       Kind::Label,        "&Key column name",        {72, 267, 83, 13},   kNoTabStop, &TfrmMain::edtColKey},
    {"lblStatus",    &TfrmMain::lblStatus,    Kind::StatusLabel,  "...",                     {100, 365, 12, 13},  kNoTabStop, nullptr},
    {"edtServer",    &TfrmMain::edtServer,    Kind::Edit,         "",                        {169, 29, 312, 21},  0,          nullptr},
    {"edtDB",        &TfrmMain::edtDB,        Kind::Edit,         "",                        {169, 197, 312, 21}, 5,          nullptr},
    {"edtTable",     &TfrmMain::edtTable,     Kind::Edit,         "",                        {169, 224, 312, 21}, 6,          nullptr},
    {"edtColSource", &TfrmMain::edtColSource, Kind::Edit,         "",                        {169, 293, 312, 21}, 8,          nullptr},
    {"edtColTarget", &TfrmMain::edtColTarget, Kind::Edit,         "",                        {169, 320, 312, 21}, 9,          nullptr},
    {"btnStart",     &TfrmMain::btnStart,     Kind::Button,       "&Start",                  {16, 360, 75, 25},   10,         nullptr},
    {"rbAuthWin",    &TfrmMain::rbAuthWin,    Kind::RadioButton,  "&Windows authentication", {169, 64, 208, 17},  1,          nullptr},
    {"rbAuthSQL",    &TfrmMain::rbAuthSQL,    Kind::RadioButton,  "&SQL authentication",     {169, 96, 208, 17},  2,          nullptr},
    {"edtLogin",     &TfrmMain::edtLogin,     Kind::Edit,         "",                        {257, 125, 224, 21}, 3,          nullptr},
    {"edtPW",        &TfrmMain::edtPW,        Kind::PasswordEdit, "",                        {257, 152, 224, 21}, 4,          nullptr},
    {"btnClose",     &TfrmMain::btnClose,     Kind::Button,       "Close",                   {406, 416, 75, 25},  11,         nullptr},
    {"edtColKey",    &TfrmMain::edtColKey,    Kind::Edit,         "",                        {169, 266, 312, 21}, 7,          nullptr},
    // clang-format on
};

// The two radio buttons' rectangle, which their group covers.
constexpr QRect authGroupBounds{169, 64, 208, 49};

// What a screen reader reads, in Tab order, each label just before its box.
const char* const kReadingOrder[] = {
    "Label1",       "edtServer", "authGroup",    "Label6",   "edtLogin",  "Label7",    "edtPW",
    "Label2",       "edtDB",     "Label3",       "edtTable", "Label8",    "edtColKey", "Label4",
    "edtColSource", "Label5",    "edtColTarget", "btnStart", "lblStatus", "Bevel1",    "btnClose"};

constexpr int clientWidth = 507;
constexpr int clientHeight = 456;
constexpr int labelHeight = 13;

QWidget* createControl(Kind kind, const QString& caption, QWidget* parent) {
    switch (kind) {
    case Kind::Label: {
        auto* label = new QLabel(caption, parent);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        return label;
    }
    case Kind::StatusLabel: {
        // Left-aligned plain text; a run paints it at most once per display refresh.
        auto* label = new QLabel(caption, parent);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextFormat(Qt::PlainText);
        return label;
    }
    case Kind::Bevel:
        return new Bevel(parent);
    case Kind::Edit: {
        // Qt cuts a box's text at 32767 characters; a stored value of any length comes back whole.
        auto* edit = new QLineEdit(parent);
        edit->setMaxLength(std::numeric_limits<int>::max());
        return edit;
    }
    case Kind::PasswordEdit: {
        auto* edit = new QLineEdit(parent);
        edit->setMaxLength(std::numeric_limits<int>::max());
        auto* style = new AsteriskPasswordStyle;
        style->setParent(edit);
        edit->setStyle(style);
        edit->setEchoMode(QLineEdit::Password);
        return edit;
    }
    case Kind::Button: {
        auto* button = new TButton(caption, parent);
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    }
    case Kind::RadioButton:
        return new QRadioButton(caption, parent);
    }
    throw std::logic_error("unknown kind of control");
}

// The text a label shows: its caption without the accelerator's "&".
QString displayedText(const QString& caption) {
    QString text;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size())
            ++i;
        text += caption[i];
    }
    return text;
}

} // namespace

TfrmMain::TfrmMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Another Brenlow Software Tool"));
    setFont(windowFont());
    setFixedSize(clientWidth, clientHeight);

    installMainWindowAccessibility();
    auto* accelerators = new AcceleratorFilter(this);
    QWidget* tabChain[std::size(controlRows)] = {};
    for (const ControlRow& row : controlRows) {
        // The radio buttons stand in a group of their own, where they were; it draws nothing.
        QWidget* parent = this;
        if (row.kind == Kind::RadioButton) {
            if (authGroup == nullptr) {
                authGroup = new RadioGroup(this);
                authGroup->setObjectName(QStringLiteral("authGroup"));
                authGroup->setAccessibleName(QStringLiteral("Authentication"));
                authGroup->setGeometry(authGroupBounds);
            }
            parent = authGroup;
        }
        QWidget* control = createControl(row.kind, QString::fromLatin1(row.caption), parent);
        control->setObjectName(QString::fromLatin1(row.name));
        control->setGeometry(parent == this ? row.bounds
                                            : row.bounds.translated(-authGroupBounds.topLeft()));
        std::visit(
            [&](auto member) {
                using Control =
                    std::remove_pointer_t<std::remove_reference_t<decltype(this->*member)>>;
                auto* typed = qobject_cast<Control*>(control);
                if (typed == nullptr)
                    throw std::logic_error(std::string("control of the wrong kind: ") + row.name);
                this->*member = typed;
            },
            row.control);
        accelerators->watch(control);
        if (auto* label = qobject_cast<QLabel*>(control))
            sizedLabels_.push_back(SizedLabel{label, false, {}, {}});
        if (row.tabOrder != kNoTabStop)
            tabChain[row.tabOrder] = control;
    }

    // Links need both ends to exist.
    for (const ControlRow& row : controlRows) {
        if (row.focusLink != nullptr)
            (this->*std::get<QLabel * TfrmMain::*>(row.control))->setBuddy(this->*row.focusLink);
    }
    for (std::size_t i = 1; i < std::size(tabChain) && tabChain[i] != nullptr; ++i)
        setTabOrder(tabChain[i - 1], tabChain[i]);

    rbAuthWin->setChecked(true);
    setRadioTabStops();
    for (QRadioButton* radio : {rbAuthWin, rbAuthSQL})
        connect(radio, &QRadioButton::toggled, this, &TfrmMain::setRadioTabStops);
    connect(btnStart, &QPushButton::clicked, this, &TfrmMain::startClicked);
    connect(btnClose, &QPushButton::clicked, this, &TfrmMain::btnCloseClick);
    sizeLabels();

    refuseResizing(*this);
    centreOnScreen();
}

TfrmMain::~TfrmMain() = default;

QWidgetList TfrmMain::readingOrder() const {
    QWidgetList order;
    for (const char* name : kReadingOrder)
        if (auto* control = findChild<QWidget*>(QLatin1String(name), Qt::FindDirectChildrenOnly))
            order << control;
    return order;
}

void TfrmMain::centreOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    // The whole window is centred, frame included; at a fractional scale to Qt's nearest step.
    const QSize frame = frameSizeInPixels(*this);
    const QRect area = screen->handle()->availableGeometry();
    placeFrameInPixels(*this, {area.x() + (area.width() - frame.width()) / 2,
                               area.y() + (area.height() - frame.height()) / 2});
}

void TfrmMain::SetIdle(bool Idle) {
    btnStart->Tag = Idle ? 0 : 1;
    btnStart->setText(Idle ? QStringLiteral("&Start") : QStringLiteral("&Stop"));
    btnClose->setEnabled(Idle);
}

void TfrmMain::btnCloseClick() {
    close();
}

void TfrmMain::stopAndClose() {
    if (btnStart->Tag == 1)
        FAbort = true;
    close();
}

void TfrmMain::startClicked() {
    btnStartClick();
    // The outer click returns with the run over; a Stop click inside the run returns at once.
    if (closeRequested_ && btnStart->Tag == 0) {
        closeRequested_ = false;
        close();
    }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (btnStart->Tag == 1) {
        // Never cut a run short: the window stays up and working, and closes after the run.
        closeRequested_ = true;
        event->ignore();
        return;
    }
    event->accept();
}

bool TfrmMain::event(QEvent* event) {
    // Posted to the window when a label's text, and so its size, has changed.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange)
        sizeLabels();
    // The border is fixed: a window manager (or another program) that puts the window full screen
    // or sizes it all the same is answered by going back to the window's own size. A window
    // restored from maximised goes back to its normal place, which window managers that never saw
    // it there (a start maximised) do not know.
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates state = windowState(),
                               old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        if (state & Qt::WindowFullScreen)
            QMetaObject::invokeMethod(
                this, [this] { setWindowState(windowState() & ~Qt::WindowFullScreen); },
                Qt::QueuedConnection);
        if ((state & Qt::WindowMaximized) && !(old & Qt::WindowMaximized)) {
            restoredFrame_ = normalFrameInPixels(*this).topLeft();
        } else if (!(state & (Qt::WindowMaximized | Qt::WindowMinimized)) &&
                   (old & Qt::WindowMaximized) && restoredFrame_) {
            QMetaObject::invokeMethod(
                this, [this, frame = *restoredFrame_] { placeFrameInPixels(*this, frame); },
                Qt::QueuedConnection);
            restoredFrame_.reset();
        }
    }
    if (event->type() == QEvent::Resize && size() != minimumSize() &&
        !(windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized)))
        QMetaObject::invokeMethod(
            this, [this] { resize(minimumSize()); }, Qt::QueuedConnection);
    return QWidget::event(event);
}

void TfrmMain::sizeLabels() {
    for (SizedLabel& sized : sizedLabels_) {
        QLabel* label = sized.label;
        // A label that is not being painted is sized when it is painted next (see the run's
        // progress).
        if (!label->updatesEnabled())
            continue;
        // Measuring shapes the text: only what changed.
        if (sized.measured && sized.text == label->text() && sized.font == label->font())
            continue;
        sized.measured = true;
        sized.text = label->text();
        sized.font = label->font();
        const QString text =
            label->buddy() != nullptr ? displayedText(label->text()) : label->text();
        const qreal advance = QFontMetricsF(label->font()).horizontalAdvance(text);
        const int width = static_cast<int>(std::ceil(advance));
        const QRect old = label->geometry();
        const int left =
            label->alignment() & Qt::AlignRight ? old.x() + old.width() - width : old.x();
        if (old != QRect(left, old.y(), width, labelHeight))
            label->setGeometry(left, old.y(), width, labelHeight);
    }
}

void TfrmMain::setRadioTabStops() {
    for (QRadioButton* radio : {rbAuthWin, rbAuthSQL})
        radio->setFocusPolicy(radio->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

} // namespace quillmark::ui
