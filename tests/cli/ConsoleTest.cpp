#include "Interrupt.h"
#include "Terminal.h"

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

using namespace quillmark::cli;

namespace {

struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, Closer>;

// The write end of a fresh pipe (the read end is closed at once: nothing is written).
File pipeEnd() {
    int ends[2];
#ifdef _WIN32
    if (_pipe(ends, 256, _O_BINARY) != 0)
        return nullptr;
    _close(ends[0]);
    return File(_fdopen(ends[1], "wb"));
#else
    if (pipe(ends) != 0)
        return nullptr;
    close(ends[0]);
    return File(fdopen(ends[1], "w"));
#endif
}

} // namespace

// What a script or a scheduler gives the command: no progress redraws, no prompt. The null device
// is a character device, which the C runtime's isatty takes for a terminal on Windows.
TEST(Terminal, NullDeviceAndPipeAreNone) {
#ifdef _WIN32
    const File null(std::fopen("NUL", "wb"));
#else
    const File null(std::fopen("/dev/null", "w"));
#endif
    ASSERT_TRUE(null);
    EXPECT_FALSE(isTerminal(null.get()));
    const File pipe = pipeEnd();
    ASSERT_TRUE(pipe);
    EXPECT_FALSE(isTerminal(pipe.get()));
}

#ifndef _WIN32
TEST(Terminal, PseudoTerminalIsOne) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const File slave(std::fopen(ptsname(master), "w"));
    ASSERT_TRUE(slave);
    EXPECT_TRUE(isTerminal(slave.get()));
    close(master);
}
#endif

// Each Ctrl+C is counted, and the process goes on, while the counter lives; after it, Ctrl+C is
// handled as before.
TEST(InterruptCounter, CountsCtrlCInsteadOfEndingTheProcess) {
#ifdef _WIN32
    // A console of the test's own, so that the event reaches no other program.
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
#else
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
#endif
    {
        const InterruptCounter interrupts;
        EXPECT_EQ(interrupts.count(), 0);
        for (int sent = 1; sent <= 2; ++sent) {
#ifdef _WIN32
            ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
#else
            std::raise(SIGINT);
#endif
            // Windows calls the handler on a thread of its own.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (interrupts.count() < sent && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(interrupts.count(), sent);
        }
    }
#ifdef _WIN32
    FreeConsole();
#else
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
#endif
}
