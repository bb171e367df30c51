#include "XServer.h"

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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
    if (!installed("/usr/bin/Xvfb") || !installed("/usr/bin/icewm")) {
        startFailure() = "Xvfb or IceWM is not installed (scripts/setup.sh installs them)";
        return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const char* argv[] = {"xdesktop.sh", "1024x768", nullptr};
    const int rc = posix_spawn(&desktop_, XDESKTOP_SCRIPT, &actions, nullptr,
                               const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // The display comes once the window manager has set its work area.
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (rc == 0 && poll(&p, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(fds[0]);
    if (rc != 0 || line.empty()) {
        startFailure() = "the virtual X desktop did not start (its message is above)";
        return false;
    }
    display_ = line;
    return true;
}

XServer::~XServer() {
    if (desktop_ > 0) {
        kill(desktop_, SIGTERM);
        waitpid(desktop_, nullptr, 0);
    }
}
