#include "XServer.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

std::string& startFailure() {
    static std::string why;
    return why;
}

bool installed(const char* path) {
    return access(path, X_OK) == 0;
}

} // namespace

const std::string& XServer::why() {
    return startFailure();
}

XServer* XServer::shared() {
    static std::unique_ptr<XServer> server = [] {
        std::unique_ptr<XServer> s(new XServer);
        if (!s->start())
            s.reset();
        return s;
    }();
    return server.get();
}

bool XServer::start() {
    if (!installed("/usr/bin/Xvfb")) {
        startFailure() = "Xvfb is not installed (Debian package xvfb)";
        return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb", "-displayfd", "3",         "-screen", "0",    "1024x768x24",
                          "-dpi", "96",         "-nolisten", "tcp",     nullptr};
    const int rc =
        posix_spawn(&xvfb_, "/usr/bin/Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (rc == 0 && poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (rc != 0 || number.empty()) {
        startFailure() = "Xvfb did not start";
        return false;
    }
    display_ = ":" + number;
    if (installed("/usr/bin/icewm")) {
        setenv("DISPLAY", display_.c_str(), 1);
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const char* wm[] = {"icewm", nullptr};
        posix_spawn(&windowManager_, "/usr/bin/icewm", &actions, nullptr, const_cast<char**>(wm),
                    environ);
        posix_spawn_file_actions_destroy(&actions);
        unsetenv("DISPLAY");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return true;
}

XServer::~XServer() {
    for (pid_t pid : {windowManager_, xvfb_}) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
}
