#pragma once

#include <QProcessEnvironment>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillmark::desktop {

// One object of the accessibility tree as a screen reader reads it.
struct AccessibleNode {
    std::string
        role; // AT-SPI's role name: "frame", "text", "password text", "radio button", "panel", ...
    std::string name;
    std::string text; // what its text interface holds, where it has one
    std::vector<AccessibleNode> children;
    std::shared_ptr<void> handle; // the AtspiAccessible, for acting on it
};

// Depth first, the node itself first.
std::vector<const AccessibleNode*> flatten(const AccessibleNode& root);
// The first node of that role (and name, unless empty), depth first; nullptr if none.
const AccessibleNode* Find(const AccessibleNode& root, const std::string& role,
                           const std::string& name = {});

// What a screen reader on a virtual desktop needs that may be missing; a message naming it, or
// nothing when all is there.
std::optional<std::string> missingForScreenReader();

// An event as the accessibility bus sent it to every client.
struct AccessibleEvent {
    std::string type; // "object:text-changed:insert", ...
    std::string sourceRole, sourceName;
    int detail1 = 0, detail2 = 0;
    std::string text; // the event's string, where it carries one
};

// A client of the accessibility bus of a desktop's session bus, as a screen reader is. One per
// process: the bus is chosen from `environment` (DISPLAY, DBUS_SESSION_BUS_ADDRESS) when it is
// made.
class Accessibility {
  public:
    explicit Accessibility(const QProcessEnvironment& environment);
    ~Accessibility();
    Accessibility(const Accessibility&) = delete;
    Accessibility& operator=(const Accessibility&) = delete;

    // The tree under the frame named `title` (as shown at the time of the call); waits up to 10 s
    // for it to appear. Throws if it does not.
    AccessibleNode window(const std::string& title);
    // Waits up to 10 s for the window named `title` to leave the bus. Throws if it stays.
    void waitUntilGone(const std::string& title);

    // Gives the node the keyboard focus, as a screen reader's "focus" command does.
    static void focus(const AccessibleNode& node);
    // Carries out the node's first action ("Press" for a button).
    static void act(const AccessibleNode& node);
    // The node's text as its text interface gives it now.
    static std::string textOf(const AccessibleNode& node);

    // The error box a failed run shows: its role, and its text, its label's name, the one thing a
    // screen reader says of it.
    struct ErrorBox {
        std::string role;
        std::string text;
    };
    // Waits for the error box, reads it, presses its OK and waits until it has gone. Throws if it
    // has no label or no OK.
    ErrorBox dismissErrorBox();

    // From now on, records every event whose type starts with `type` ("object:text-changed").
    void record(const std::string& type);
    // The events recorded so far, after letting the bus deliver for `milliseconds`.
    std::vector<AccessibleEvent> events(int milliseconds);

  private:
    struct Listener;
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::vector<AccessibleEvent> events_;
};

} // namespace quillmark::desktop
