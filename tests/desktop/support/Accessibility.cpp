/*
 * Finds windows on the accessibility bus, copies their object trees and acts on the objects in
 * them, through AT-SPI's client library. A window is looked up by its title among all
 * applications, then read into a tree of AccessibleNode that is a snapshot: later changes show
 * only in a new call. Each node also holds a counted reference to the live object, which focus,
 * act and textOf go back to. Waiting runs GLib's default main context, and recorded events are
 * delivered there, so they arrive while one of the waits is running.
 */
#include "Accessibility.h"

#include "Desktop.h"

#include <QElapsedTimer>
#include <QThread>
#include <atspi/atspi.h>
#include <stdexcept>

namespace quillmark::desktop {

namespace {

// Copies the library's string and frees it. A null, as a failed call gives, becomes empty, so the
// result can be wrapped before the error is checked.
std::string take(gchar* text) {
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

// Takes over the error: its message is copied before it is freed, then thrown.
void check(GError* error, const char* what) {
    if (error == nullptr)
        return;
    const std::string message = std::string(what) + ": " + error->message;
    g_error_free(error);
    throw std::runtime_error(message);
}

AtspiAccessible* handle(const AccessibleNode& node) {
    return static_cast<AtspiAccessible*>(node.handle.get());
}

// Takes over the caller's reference without adding one. Copies of a node share it, and the last
// one to go releases the object.
std::shared_ptr<void> own(AtspiAccessible* accessible) {
    return {accessible, [](void* object) {
                if (object)
                    g_object_unref(object);
            }};
}

// An object without a text interface gives an empty text, and so does a failed read; a failed role
// or name makes read throw instead.
std::string accessibleText(AtspiAccessible* accessible) {
    AtspiText* text = atspi_accessible_get_text_iface(accessible);
    if (text == nullptr)
        return {};
    GError* error = nullptr;
    std::string result = take(atspi_text_get_text(text, 0, -1, &error));
    g_object_unref(text);
    if (error != nullptr)
        g_error_free(error);
    return result;
}

// Takes over the caller's reference to `accessible` and hands it to the node.
AccessibleNode read(AtspiAccessible* accessible, int depth) {
    AccessibleNode node;
    GError* error = nullptr;
    node.role = take(atspi_accessible_get_role_name(accessible, &error));
    check(error, "role");
    node.name = take(atspi_accessible_get_name(accessible, &error));
    check(error, "name");
    node.text = accessibleText(accessible);
    node.handle = own(accessible);
    // The window is depth 0 and its descendants are read down to depth 8, whose nodes are left
    // without children. This bounds the calls over the bus.
    const int count = depth < 8 ? atspi_accessible_get_child_count(accessible, &error) : 0;
    check(error, "child count");
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, &error);
        check(error, "child");
        if (child != nullptr)
            node.children.push_back(read(child, depth + 1));
    }
    return node;
}

// Handles whatever is pending without blocking, then sleeps 10 ms, until the time is up. The body
// runs at least once, even for 0 ms.
void pump(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    do {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        QThread::msleep(10);
    } while (timer.elapsed() < milliseconds);
}

// The top-level window named `title` of any application on the bus, or nullptr.
AtspiAccessible* topLevel(const std::string& title) {
    // Errors are ignored during this walk: an application can leave the bus in the middle of it,
    // and then just does not match.
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    const int applications = atspi_accessible_get_child_count(desktop, nullptr);
    for (int a = 0; a < applications && found == nullptr; ++a) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, a, nullptr);
        if (application == nullptr)
            continue;
        const int windows = atspi_accessible_get_child_count(application, nullptr);
        for (int w = 0; w < windows && found == nullptr; ++w) {
            AtspiAccessible* window = atspi_accessible_get_child_at_index(application, w, nullptr);
            // The window that matches keeps its reference, which passes to the caller; the others
            // are released at once.
            if (window != nullptr && take(atspi_accessible_get_name(window, nullptr)) == title)
                found = window;
            else if (window != nullptr)
                g_object_unref(window);
        }
        g_object_unref(application);
    }
    g_object_unref(desktop);
    return found;
}

} // namespace

std::optional<std::string> missingForScreenReader() {
    if (auto tools = VirtualDesktop::missing())
        return tools;
    return missingTools({"/usr/libexec/at-spi-bus-launcher"});
}

// The pointers lead into `root`, so they hold only while that tree lives and is not assigned anew.
std::vector<const AccessibleNode*> flatten(const AccessibleNode& root) {
    std::vector<const AccessibleNode*> nodes{&root};
    for (const AccessibleNode& child : root.children)
        for (const AccessibleNode* node : flatten(child))
            nodes.push_back(node);
    return nodes;
}

// The result points into `root`: keep the tree in a variable for as long as the node is used.
const AccessibleNode* Find(const AccessibleNode& root, const std::string& role,
                           const std::string& name) {
    for (const AccessibleNode* node : flatten(root))
        if (node->role == role && (name.empty() || node->name == name))
            return node;
    return nullptr;
}

// What the library hands back with each event. Its address is registered as the callback's data,
// so it must not move while the listener is registered.
struct Accessibility::Listener {
    Accessibility* owner;
    std::string type;
    AtspiEventListener* listener = nullptr;

    // Called from within pump. The source's role and name are asked for at delivery, and an event
    // without a source leaves them empty.
    static void deliver(AtspiEvent* event, void* data) {
        auto* self = static_cast<Listener*>(data);
        AccessibleEvent recorded;
        recorded.type = event->type != nullptr ? event->type : "";
        if (event->source != nullptr) {
            recorded.sourceRole = take(atspi_accessible_get_role_name(event->source, nullptr));
            recorded.sourceName = take(atspi_accessible_get_name(event->source, nullptr));
        }
        recorded.detail1 = event->detail1;
        recorded.detail2 = event->detail2;
        // The value's type depends on the event; one that holds no string leaves the text empty.
        if (G_VALUE_HOLDS_STRING(&event->any_data) &&
            g_value_get_string(&event->any_data) != nullptr)
            recorded.text = g_value_get_string(&event->any_data);
        self->owner->events_.push_back(std::move(recorded));
        // The callback owns the event it is given and has to free it.
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }
};

Accessibility::Accessibility(const QProcessEnvironment& environment) {
    // The library finds the accessibility bus through these, once.
    for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
        // A variable the desktop lacks is removed, or the library could find the user's own
        // session through it.
        if (environment.contains(name))
            qputenv(name, environment.value(name).toLocal8Bit());
        else
            qunsetenv(name);
    }
    // This address would be taken before the one the session bus gives.
    qunsetenv("AT_SPI_BUS_ADDRESS");
    // 0 means started and 1 already started; higher values are errors.
    if (atspi_init() > 1)
        throw std::runtime_error("cannot reach the accessibility bus");
}

Accessibility::~Accessibility() {
    for (auto& listener : listeners_) {
        // The library holds a pointer to the Listener, so it is deregistered before that memory
        // goes.
        atspi_event_listener_deregister(listener->listener, listener->type.c_str(), nullptr);
        g_object_unref(listener->listener);
    }
}

AccessibleNode Accessibility::window(const std::string& title) {
    QElapsedTimer timer;
    timer.start();
    do {
        if (AtspiAccessible* window = topLevel(title))
            return read(window, 0);
        pump(100);
    } while (timer.elapsed() < 10000);
    throw std::runtime_error("no window \"" + title + "\" on the accessibility bus");
}

void Accessibility::waitUntilGone(const std::string& title) {
    QElapsedTimer timer;
    timer.start();
    do {
        AtspiAccessible* window = topLevel(title);
        if (window == nullptr)
            return;
        // Only the window's presence matters here, so the reference is given back before the next
        // look.
        g_object_unref(window);
        pump(100);
    } while (timer.elapsed() < 10000);
    throw std::runtime_error("the window \"" + title + "\" is still there after 10 s");
}

void Accessibility::focus(const AccessibleNode& node) {
    AtspiComponent* component = atspi_accessible_get_component_iface(handle(node));
    if (component == nullptr)
        throw std::runtime_error(node.name + " cannot take the focus");
    GError* error = nullptr;
    atspi_component_grab_focus(component, &error);
    // Released before the check, which may throw.
    g_object_unref(component);
    check(error, "grab focus");
}

void Accessibility::act(const AccessibleNode& node) {
    AtspiAction* action = atspi_accessible_get_action_iface(handle(node));
    if (action == nullptr)
        throw std::runtime_error(node.name + " has no action");
    GError* error = nullptr;
    atspi_action_do_action(action, 0, &error);
    g_object_unref(action);
    check(error, "action");
}

// Asks the live object, where `node.text` holds what was there when the tree was read.
std::string Accessibility::textOf(const AccessibleNode& node) {
    return accessibleText(handle(node));
}

Accessibility::ErrorBox Accessibility::dismissErrorBox() {
    const AccessibleNode box = window("Error");
    const AccessibleNode* label = Find(box, "label");
    if (label == nullptr)
        throw std::runtime_error("the error box has no label");
    const AccessibleNode* ok = Find(box, "push button", "OK");
    if (ok == nullptr)
        throw std::runtime_error("the error box has no OK button");
    act(*ok);
    // The press lands a moment later; what the window is sent before that would go to the box.
    waitUntilGone("Error");
    // The box is a copy, so its role and label can still be read after the window has gone.
    return {box.role, label->name};
}

void Accessibility::record(const std::string& type) {
    auto listener = std::make_unique<Listener>();
    listener->owner = this;
    listener->type = type;
    listener->listener = atspi_event_listener_new(&Listener::deliver, listener.get(), nullptr);
    GError* error = nullptr;
    atspi_event_listener_register(listener->listener, type.c_str(), &error);
    check(error, "event listener");
    // Moving the pointer leaves the Listener where it is, so the address given to the library
    // stays valid.
    listeners_.push_back(std::move(listener));
    pump(200);
}

// Returns a copy of everything since the first record. The list is not emptied, so a later call
// gives the earlier events again.
std::vector<AccessibleEvent> Accessibility::events(int milliseconds) {
    pump(milliseconds);
    return events_;
}

} // namespace quillmark::desktop
