// What a screen reader gets from the real window: the tree and the events of the accessibility
// bus, read as an AT-SPI client on a desktop of the test's own.
#include "Accessibility.h"

#include "Desktop.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace quillmark::desktop;

// Looks every 10 ms whether `ready` holds, for at most 10 s.
template <class Ready> bool waitUntil(Ready ready) {
    QElapsedTimer waited;
    waited.start();
    while (!ready() && waited.elapsed() < 10000)
        QThread::msleep(10);
    return ready();
}

// The characters the events say were inserted into the password box.
std::size_t passwordCharacters(const std::vector<AccessibleEvent>& events) {
    std::size_t count = 0;
    for (const AccessibleEvent& event : events)
        if (event.sourceRole == "password text" && event.type == "object:text-changed:insert")
            count += event.text.size();
    return count;
}

class ScreenReader : public testing::Test {
  protected:
    void SetUp() override {
        if (const auto missing = missingForScreenReader())
            GTEST_SKIP() << *missing;
        desktop_ = std::make_unique<VirtualDesktop>();
        program_ = std::make_unique<Program>(desktop_->environment(), config_.path());
        reader_ = std::make_unique<Accessibility>(desktop_->environment());
        window_ = reader_->window(WindowTitle);
    }
    void TearDown() override {
        if (program_)
            program_->closeByWindowManager();
    }

    void type(const AccessibleNode& box, const QString& text) {
        Accessibility::focus(box);
        command("xdotool", {"windowactivate", "--sync", program_->windowId()},
                desktop_->environment());
        command("xdotool", {"type", "--delay", "20", text}, desktop_->environment());
    }

    QTemporaryDir config_;
    std::unique_ptr<VirtualDesktop> desktop_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<Accessibility> reader_;
    AccessibleNode window_;
};

TEST_F(ScreenReader, ThePasswordBoxSendsNoTypedCharacter) {
    const AccessibleNode* password = Find(window_, "password text");
    const AccessibleNode* login = Find(window_, "text", "Login");
    ASSERT_NE(password, nullptr);
    ASSERT_NE(login, nullptr);
    reader_->record("object:text-changed");
    type(*login, "quill");
    // The keys reach the window through the X server after xdotool has returned: the password
    // box, focused before the last of them has landed, would take it.
    ASSERT_TRUE(waitUntil([&] { return Accessibility::textOf(*login) == "quill"; }))
        << "the login box never held all that was typed into it";
    type(*password, "s3cret");
    // The password box hides its text from the reader; its events tell when every key is in.
    std::vector<AccessibleEvent> events;
    EXPECT_TRUE(waitUntil([&] { return passwordCharacters(events = reader_->events(0)) >= 6; }))
        << "the password box told of fewer keys than were typed into it";
    events = reader_->events(200); // and of none more

    std::string loginInserted, passwordInserted;
    int passwordEvents = 0;
    for (const AccessibleEvent& event : events) {
        SCOPED_TRACE(event.type + " from " + event.sourceRole + " \"" + event.sourceName +
                     "\": \"" + event.text + "\"");
        if (event.sourceRole == "password text") {
            ++passwordEvents;
            EXPECT_EQ(event.text.find_first_not_of('*'), std::string::npos);
            if (event.type == "object:text-changed:insert")
                passwordInserted += event.text;
        } else if (event.type == "object:text-changed:insert" && event.sourceName == "Login") {
            loginInserted += event.text;
        }
    }
    // The same typing into the login box shows that the events arrive at all.
    EXPECT_EQ(loginInserted, "quill");
    EXPECT_GT(passwordEvents, 0);
    EXPECT_EQ(passwordInserted, "******");
    EXPECT_EQ(
        Accessibility::textOf(*Find(reader_->window(WindowTitle), "password text")).find("s3cret"),
        std::string::npos);
}

TEST_F(ScreenReader, TheWindowIsAFrameNamedByItsTitle) {
    EXPECT_EQ(window_.role, "frame");
    EXPECT_EQ(window_.name, WindowTitle);
    int frames = 0;
    for (const AccessibleNode* node : flatten(window_))
        frames += node->role == "frame";
    EXPECT_EQ(frames, 1) << "the separator line is no frame";
    EXPECT_NE(Find(window_, "separator"), nullptr);
}

TEST_F(ScreenReader, TheTwoRadioButtonsAreOneGroupNamedForTheChoice) {
    const AccessibleNode* group = Find(window_, "panel", "Authentication");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->children.size(), 2u);
    EXPECT_EQ(group->children[0].role, "radio button");
    EXPECT_EQ(group->children[0].name, "Windows authentication");
    EXPECT_EQ(group->children[1].role, "radio button");
    EXPECT_EQ(group->children[1].name, "SQL authentication");
    int radios = 0;
    for (const AccessibleNode* node : flatten(window_))
        radios += node->role == "radio button";
    EXPECT_EQ(radios, 2);
}

TEST_F(ScreenReader, ReadsTheControlsInTabOrderEachLabelBeforeItsBox) {
    std::vector<std::string> read;
    for (const AccessibleNode* node : flatten(window_))
        if (node != &window_ && node->role != "filler")
            read.push_back(node->role + ": " + node->name);
    const std::vector<std::string> expected = {
        "label: SQL Server name",
        "text: SQL Server name",
        "panel: Authentication",
        "radio button: Windows authentication",
        "radio button: SQL authentication",
        "label: Login",
        "text: Login",
        "label: Password",
        "password text: Password",
        "label: Database name",
        "text: Database name",
        "label: Table name",
        "text: Table name",
        "label: Key column name",
        "text: Key column name",
        "label: Source column name",
        "text: Source column name",
        "label: Target column name",
        "text: Target column name",
        "push button: Start",
        "label: ...",
        "separator: ",
        "push button: Close",
    };
    EXPECT_EQ(read, expected);
}

} // namespace
