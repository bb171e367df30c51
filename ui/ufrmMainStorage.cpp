// The Qt side of the main window's remembered settings (what is kept: settings::MainWindowStorage).
#include "ufrmMainStorage.h"

#include "WindowFrame.h"
#include "settings/MainWindowStorage.h"
#include "settings/SettingsLocation.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QMetaMethod>
#include <QRadioButton>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <exception>
#include <iostream>
#include <qpa/qplatformscreen.h>
#include <stdexcept>

#ifdef _WIN32
#define NOMINMAX
#include <windows.h>
#endif

namespace quillmark::ui {

namespace settings = quillmark::settings;

namespace {

constexpr int kSwHide = 0, kSwShowNormal = 1, kSwShowMinimized = 2, kSwShowMaximized = 3;
constexpr int kWpfRestoreToMaximized = 2;

// The screen as the window system has it: Qt's own geometry is rounded to device-independent
// pixels.
QRect screenPixels(const QScreen& screen) {
    return screen.handle()->geometry();
}

// Wayland tells a client nothing of where its window stands.
bool positionKnown() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

template <typename Control> Control& findControl(const QWidget& window, std::string_view name) {
    auto* control =
        window.findChild<Control*>(QString::fromLatin1(name.data(), qsizetype(name.size())));
    if (control == nullptr)
        throw std::invalid_argument("The window has no control " + std::string(name));
    return *control;
}

} // namespace

std::filesystem::path mainSettingsFile() {
    return settings::userFilePath("quillmark.txt");
}

settings::WindowPlacement StoredWidget::placement() const {
    settings::WindowPlacement p;
    p.flags = flags_;
    p.minPosition = minPosition_;
    p.maxPosition = maxPosition_;
    const Qt::WindowStates state = window_.windowState();
    if (!window_.isVisible())
        p.showCmd = kSwHide;
    else if (state & Qt::WindowMinimized)
        p.showCmd = kSwShowMinimized;
    else if (state & Qt::WindowMaximized)
        p.showCmd = kSwShowMaximized;
    else
        p.showCmd = kSwShowNormal;
    if ((state & Qt::WindowMinimized) && (state & Qt::WindowMaximized))
        p.flags |= kWpfRestoreToMaximized;

    // The normal rectangle is the frame of the restored window, in the window system's pixels. Full
    // screen is no state of this window (it goes back at once) and is stored as normal.
    QRect normal = nativeFrameGeometry(window_);
    if ((state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) &&
        window_.normalGeometry().isValid())
        normal = normalFrameInPixels(window_);
    p.normalPosition = {normal.x(), normal.y(), normal.x() + normal.width(),
                        normal.y() + normal.height()};
    if (!positionKnown() && readNormal_) {
        // The window system tells no position (Wayland): the place stays as read, the size follows
        // the window.
        p.normalPosition = {readNormal_->left, readNormal_->top, readNormal_->left + normal.width(),
                            readNormal_->top + normal.height()};
    }
    return p;
}

void StoredWidget::setPlacement(const settings::WindowPlacement& p) {
    flags_ = p.flags;
    minPosition_ = p.minPosition;
    maxPosition_ = p.maxPosition;
    readNormal_ = p.normalPosition;
    // The stored rectangle is the frame's, in screen pixels; the window's client size is fixed.
    placeFrameInPixels(window_, {p.normalPosition.left, p.normalPosition.top});
}

void StoredWidget::setMaximizedPosition(settings::Point position) {
    maxPosition_ = position;
}

void StoredWidget::setShowState(settings::ShowState state) {
    const Qt::WindowStates normal =
        window_.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    switch (state) {
    case settings::ShowState::Normal:
        window_.setWindowState(normal);
        break;
    case settings::ShowState::Maximized:
        window_.setWindowState(normal | Qt::WindowMaximized);
        break;
    case settings::ShowState::Minimized:
        // The main window is the application's only window: minimising it minimises the program.
        window_.setWindowState(normal | Qt::WindowMinimized);
        break;
    }
}

bool StoredWidget::applicationMinimized() const {
    return window_.isMinimized();
}

settings::Size StoredWidget::borderSize() const {
#ifdef _WIN32
    return {GetSystemMetrics(SM_CXBORDER), GetSystemMetrics(SM_CYBORDER)};
#else
    return {1, 1}; // what Windows gives for a single border
#endif
}

int StoredWidget::pixelsPerInch() const {
    const QScreen* screen = window_.screen();
    if (screen == nullptr)
        return 96;
    return static_cast<int>(std::lround(screen->logicalDotsPerInch() * screen->devicePixelRatio()));
}

settings::Size StoredWidget::desktopSize() const {
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens())
        desktop = desktop.united(screenPixels(*screen));
    return {desktop.width(), desktop.height()};
}

bool StoredWidget::onMonitor(settings::Point point) const {
    for (const QScreen* screen : QGuiApplication::screens())
        if (screenPixels(*screen).contains(point.x, point.y))
            return true;
    return false;
}

std::u16string StoredWidget::text(std::string_view control) const {
    return findControl<QLineEdit>(window_, control).text().toStdU16String();
}

void StoredWidget::setText(std::string_view control, std::u16string_view text) {
    findControl<QLineEdit>(window_, control)
        .setText(QString::fromUtf16(text.data(), qsizetype(text.size())));
}

bool StoredWidget::checked(std::string_view control) const {
    return findControl<QRadioButton>(window_, control).isChecked();
}

void StoredWidget::setChecked(std::string_view control, bool checked) {
    auto& button = findControl<QRadioButton>(window_, control);
    // Qt will not uncheck the checked button of a group; the stored state may choose neither.
    const bool exclusive = button.autoExclusive();
    if (!checked)
        button.setAutoExclusive(false);
    button.setChecked(checked);
    button.setAutoExclusive(exclusive);
}

FormStorageFilter::FormStorageFilter(QWidget& form, settings::IniFileStorage& storage)
    : form_(form), file_(storage.fileName()), window_(form),
      storage_(window_, storage.table(), settings::MainWindowStorage::form()) {
    form.installEventFilter(this);
}

template <typename Action> void FormStorageFilter::guarded(Action action) {
    try {
        action();
    } catch (const std::exception& failure) {
        // Told inside the catch block, so that a receiver sees the exception being handled.
        const QString text = QStringLiteral("%1 (%2)").arg(
            QString::fromUtf8(failure.what()), QString::fromStdU16String(file_.u16string()));
        if (isSignalConnected(QMetaMethod::fromSignal(&FormStorageFilter::failed)))
            emit failed(text);
        else
            std::cerr << "Quillmark: " << text.toStdString() << '\n';
    }
}

FormStorageFilter::~FormStorageFilter() {
    saveAtEnd();
}

void FormStorageFilter::saveAtEnd() {
    guarded([&] { storage_.windowDestroying(); });
}

bool FormStorageFilter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &form_)
        return false;
    if (event->type() == QEvent::Show) {
        // Restored before the window's own show handling, which then sees the stored values.
        guarded([&] { storage_.windowShown(); });
    } else if (event->type() == QEvent::Close && !inClose_) {
        // The window's own close handling decides first; a close it refuses saves nothing. A close
        // it puts off until a run has ended comes again then, and saves then.
        inClose_ = true;
        const bool handled = static_cast<QObject&>(form_).event(event);
        inClose_ = false;
        if (event->isAccepted() && form_.windowHandle() != nullptr)
            guarded([&] { storage_.windowClosing(); });
        return handled;
    }
    return false;
}

} // namespace quillmark::ui
