#pragma once
// The command run as a user runs it: its own process, arguments, environment, and what it prints.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace clitest {

struct Finished {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Whether the command starts a process group of its own, as a shell's job does: a terminal's
// Ctrl+C then reaches it (interruptGroup) and not the test.
enum class Group { shared, own };

class ChildProcess {
  public:
    // `environment` entries "NAME=value" are added to this process's own environment.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment = {}, Group group = Group::shared) {
        int outPipe[2], errPipe[2];
        if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addclose(&actions, outPipe[0]);
        posix_spawn_file_actions_addclose(&actions, errPipe[0]);
        std::vector<std::string> argStore{program};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStore)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "QUILLMARK_PASSWORD=", 19) != 0)
                envStore.emplace_back(*e);
        envStore.insert(envStore.end(), environment.begin(), environment.end());
        std::vector<char*> envp;
        for (auto& e : envStore)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (group == Group::own) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        const int rc =
            posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(outPipe[1]);
        close(errPipe[1]);
        if (rc != 0)
            throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
        outReader_ = std::thread([this, fd = outPipe[0]] { drain(fd, out_); });
        errReader_ = std::thread([this, fd = errPipe[0]] { drain(fd, err_); });
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void interrupt() const { kill(pid_, SIGINT); }
    void signal(int number) const { kill(pid_, number); }
    // Ctrl+C as a terminal sends it: to the whole process group (Group::own only).
    void interruptGroup() const { kill(-pid_, SIGINT); }
    // What the process has written to standard error so far.
    std::string errSoFar() const {
        const std::lock_guard lock(mutex_);
        return err_;
    }
    // Whether the process has ended, without waiting for it.
    bool ended() const { return hasEnded(); }
    // The command line as the process list shows it, arguments joined by spaces.
    std::string commandLine() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/cmdline", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (char& c : text)
            if (c == '\0')
                c = ' ';
        return text;
    }

    Finished wait() {
        Finished f;
        int raw = 0;
        while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        outReader_.join();
        errReader_.join();
        f.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        const std::lock_guard lock(mutex_);
        f.out = out_;
        f.err = err_;
        return f;
    }

  private:
    bool hasEnded() const {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid_;
    }
    void drain(int fd, std::string& into) {
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            const std::lock_guard lock(mutex_);
            into.append(buffer, static_cast<std::size_t>(n));
        }
        close(fd);
    }

    pid_t pid_ = -1;
    mutable std::mutex mutex_;
    std::string out_, err_;
    std::thread outReader_, errReader_;
};

inline Finished run(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& environment = {}) {
    ChildProcess child(program, args, environment);
    return child.wait();
}

} // namespace clitest
