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

#endif

bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The frame in the window system's pixels.
QMargins nativeFrameMargins(QWidget& window) {
    window.winId();
    QWindow* handle = window.windowHandle();
    if (handle == nullptr || handle->handle() == nullptr)
        return {};
    // Until the window is mapped, which is after its show event, Qt's xcb window knows no frame.
    if (window.testAttribute(Qt::WA_Mapped) || !onX11())
        return handle->handle()->frameMargins();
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

QRect nativeFrameGeometry(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    if (handle != nullptr && handle->handle() != nullptr)
        return handle->handle()->geometry().marginsAdded(handle->handle()->frameMargins());
    const qreal scale = screenScale(window);
    const QRect frame = window.frameGeometry();
    return {toPixels(frame.x(), scale), toPixels(frame.y(), scale), toPixels(frame.width(), scale),
            toPixels(frame.height(), scale)};
}

} // namespace quillmark::ui
