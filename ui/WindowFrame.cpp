#include "WindowFrame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <qpa/qplatformwindow.h>
#include <thread>

// On X11 the frame is asked of the window manager through Qt's xcb platform.
#if defined(QUILLMARK_X11) && !QT_CONFIG(xcb)
#error "this Qt has no xcb platform, which the window needs on X11"
#endif
#if defined(QUILLMARK_X11)
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>
#define QUILLMARK_ASK_X11_WINDOW_MANAGER 1
#endif

namespace quillmark::ui {

namespace {

#ifdef QUILLMARK_ASK_X11_WINDOW_MANAGER

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

bool supported(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t feature) {
    const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, root, atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0,
                         4096),
        nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, feature) != atoms + count;
}

std::optional<QMargins> frameExtents(xcb_connection_t* connection, xcb_window_t window,
                                     xcb_atom_t extents) {
    const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // left, right, top, bottom
    return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
}

// The frame the window manager will put around the unmapped window, in device pixels.
std::optional<QMargins> askWindowManager(xcb_window_t window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return std::nullopt;
    xcb_connection_t* connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t request = atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(connection, "_NET_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE ||
        !supported(connection, root, request))
        return std::nullopt;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = request;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    // A window manager that supports the request answers at once; the start waits half a second at
    // most.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (auto margins = frameExtents(connection, window, extents))
            return margins;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status. Qt writes them with the
// resize function and the resize handles even for a fixed size; window managers offer resizing
// (IceWM: for the handles alone) until both are gone.
constexpr uint32_t kMwmHintsFunctions = 1, kMwmHintsDecorations = 2;
constexpr uint32_t kMwmFuncAll = 1, kMwmFuncResize = 2, kMwmFuncMove = 4, kMwmFuncMinimize = 8,
                   kMwmFuncMaximize = 16, kMwmFuncClose = 32;
constexpr uint32_t kMwmDecorAll = 1, kMwmDecorBorder = 2, kMwmDecorResizeHandle = 4,
                   kMwmDecorTitle = 8, kMwmDecorMenu = 16, kMwmDecorMinimize = 32,
                   kMwmDecorMaximize = 64;

// What an MWM field holds with its "all" bit taken as "all but those named".
uint32_t named(uint32_t field, uint32_t all, uint32_t every) {
    return field & all ? ~field & every : field;
}

void withoutResizing(xcb_window_t window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t hints = atom(connection, "_MOTIF_WM_HINTS");
    if (hints == XCB_ATOM_NONE)
        return;
    constexpr uint32_t everyFunction =
        kMwmFuncResize | kMwmFuncMove | kMwmFuncMinimize | kMwmFuncMaximize | kMwmFuncClose;
    constexpr uint32_t everyDecoration = kMwmDecorBorder | kMwmDecorResizeHandle | kMwmDecorTitle |
                                         kMwmDecorMenu | kMwmDecorMinimize | kMwmDecorMaximize;
    uint32_t value[5] = {0, kMwmFuncAll, kMwmDecorAll, 0, 0};
    const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, hints, hints, 0, 5), nullptr));
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 20)
        std::memcpy(value, xcb_get_property_value(reply.get()), sizeof value);
    const uint32_t functions =
        value[0] & kMwmHintsFunctions ? named(value[1], kMwmFuncAll, everyFunction) : everyFunction;
    const uint32_t decorations = value[0] & kMwmHintsDecorations
                                     ? named(value[2], kMwmDecorAll, everyDecoration)
                                     : everyDecoration;
    value[0] |= kMwmHintsFunctions | kMwmHintsDecorations;
    value[1] = functions & ~(kMwmFuncResize | kMwmFuncMaximize);
    value[2] = decorations & ~(kMwmDecorResizeHandle | kMwmDecorMaximize);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, hints, hints, 32, 5, value);
    xcb_flush(connection);
}

#endif

bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The frame of a mapped window in the window system's pixels. On X11 as the window manager states
// it: Qt's xcb window works it out from the window tree, and after a start minimised it takes the
// top edge for as thin as the others.
QMargins mappedFrameMargins(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    if (handle == nullptr || handle->handle() == nullptr)
        return {};
#ifdef QUILLMARK_ASK_X11_WINDOW_MANAGER
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (onX11() && x11 != nullptr && x11->connection() != nullptr) {
        xcb_connection_t* connection = x11->connection();
        const xcb_atom_t extents = atom(connection, "_NET_FRAME_EXTENTS");
        if (extents != XCB_ATOM_NONE)
            if (const std::optional<QMargins> stated =
                    frameExtents(connection, xcb_window_t(handle->winId()), extents))
                return *stated;
    }
#endif
    return handle->handle()->frameMargins();
}

// Where the window's client area stands on the screen, as the X server has it. Qt follows the
// window manager's configure events, and after a start minimised it has the client the frame's
// top extent further down than it is.
std::optional<QPoint> clientOriginOnScreen(const QWidget& window) {
#ifdef QUILLMARK_ASK_X11_WINDOW_MANAGER
    const QWindow* handle = window.windowHandle();
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (onX11() && handle != nullptr && handle->handle() != nullptr && x11 != nullptr &&
        x11->connection() != nullptr) {
        xcb_connection_t* connection = x11->connection();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const ReplyPtr<xcb_translate_coordinates_reply_t> reply(xcb_translate_coordinates_reply(
            connection,
            xcb_translate_coordinates(connection, xcb_window_t(handle->winId()), root, 0, 0),
            nullptr));
        if (reply)
            return QPoint(reply->dst_x, reply->dst_y);
    }
#else
    static_cast<void>(window);
#endif
    return std::nullopt;
}

// The frame in the window system's pixels.
QMargins nativeFrameMargins(QWidget& window) {
    window.winId();
    QWindow* handle = window.windowHandle();
    if (handle == nullptr || handle->handle() == nullptr)
        return {};
    // Until the window is mapped, which is after its show event, Qt's xcb window knows no frame.
    if (window.testAttribute(Qt::WA_Mapped) || !onX11())
        return mappedFrameMargins(window);
#ifdef QUILLMARK_ASK_X11_WINDOW_MANAGER
    if (const std::optional<QMargins> native = askWindowManager(xcb_window_t(handle->winId())))
        return *native;
#endif
    return {};
}

int toDip(int pixels, qreal scale) {
    return static_cast<int>(std::lround(pixels / scale));
}

} // namespace

qreal screenScale(const QWidget& window) {
    const QScreen* screen = window.screen();
    return screen != nullptr ? screen->devicePixelRatio() : 1.0;
}

int toPixels(int dip, qreal scale) {
    return static_cast<int>(std::lround(dip * scale));
}

QSize frameSizeInPixels(QWidget& window) {
    const QMargins margins = nativeFrameMargins(window);
    const QPlatformWindow* native = window.windowHandle()->handle();
    const qreal scale = screenScale(window);
    const QSize client = native != nullptr ? native->geometry().size()
                                           : QSize(toPixels(window.width(), scale),
                                                   toPixels(window.height(), scale));
    return client.grownBy(margins);
}

void placeFrameInPixels(QWidget& window, QPoint frame) {
    const QMargins margins = nativeFrameMargins(window);
    const QPoint client = frame + QPoint(margins.left(), margins.top());
    const qreal scale = screenScale(window);
    window.setGeometry(
        QRect(QPoint(toDip(client.x(), scale), toDip(client.y(), scale)), window.size()));
    // Qt's coordinates come in steps of the scale factor: the exact pixel goes to the window
    // system itself, once the window is being shown; Qt reads it back as the same
    // device-independent position. Before that, Qt's own placement at the show would undo it.
    QPlatformWindow* native = window.windowHandle()->handle();
    if (scale != 1.0 && window.isVisible() && native != nullptr &&
        native->geometry().topLeft() != client)
        native->setGeometry(QRect(client, native->geometry().size()));
}

QRect normalFrameInPixels(const QWidget& window) {
    // An X11 window minimised from the normal state stands where it was, unmapped; Qt's normal
    // geometry of it is as far off as its geometry (see clientOriginOnScreen).
    const Qt::WindowStates state = window.windowState();
    if (onX11() && !(state & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return nativeFrameGeometry(window);
    const qreal scale = screenScale(window);
    const QRect client = window.normalGeometry();
    return QRect(QPoint(toPixels(client.x(), scale), toPixels(client.y(), scale)),
                 QSize(toPixels(client.width(), scale), toPixels(client.height(), scale)))
        .marginsAdded(mappedFrameMargins(window));
}

void refuseResizing(QWidget& window) {
    window.winId();
#ifdef QUILLMARK_ASK_X11_WINDOW_MANAGER
    if (onX11() && window.windowHandle() != nullptr)
        withoutResizing(xcb_window_t(window.windowHandle()->winId()));
#endif
}

QRect nativeFrameGeometry(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    if (handle != nullptr && handle->handle() != nullptr) {
        QRect client = handle->handle()->geometry();
        if (const std::optional<QPoint> origin = clientOriginOnScreen(window))
            client.moveTopLeft(*origin);
        return client.marginsAdded(mappedFrameMargins(window));
    }
    const qreal scale = screenScale(window);
    const QRect frame = window.frameGeometry();
    return {toPixels(frame.x(), scale), toPixels(frame.y(), scale), toPixels(frame.width(), scale),
            toPixels(frame.height(), scale)};
}

} // namespace quillmark::ui
