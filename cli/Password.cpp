#include "Password.h"

#include "CommandLine.h"
#include "Terminal.h"
#include "text/Utf8.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace quillmark::cli {

namespace {

// getline takes the LF and leaves the CR of a CR LF line in place; that CR is the line's end, not
// part of the password.
std::string withoutLineEnd(std::string_view line) {
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return std::string(line);
}

// The first line of the password file. A UTF-8 byte-order mark before it says how the rest is
// written and is no part of the password.
std::u16string passwordFromFile(const std::string& name) {
    const std::filesystem::path file = systemPath(name);
    auto cannot = [&](const std::string& why) {
        return BadRequest("Cannot read the password file \"" + name + "\": " + why + ".");
    };
    std::error_code error;
    if (std::filesystem::is_directory(file, error))
        throw cannot("it is a folder");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw cannot(std::strerror(errno));
    std::string line;
    std::getline(in, line);
    if (in.bad() || (in.fail() && !in.eof()))
        throw cannot(std::strerror(errno));
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    if (line.starts_with(bom))
        return text::fromUtf8(withoutLineEnd(std::string_view(line).substr(bom.size())));
    return systemText(withoutLineEnd(line));
}

// Ctrl+C at the prompt ends the program as usual, with the terminal's echo back on (a Windows
// console keeps the mode a program leaves it in).
#ifdef _WIN32
HANDLE promptInput = nullptr;
DWORD promptMode = 0;
BOOL WINAPI restoreAndEnd(DWORD) {
    SetConsoleMode(promptInput, promptMode);
    return FALSE; // on to the default handler, which ends the process
}
#else
termios promptMode{};
void restoreAndEnd(int signal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &promptMode);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

// Echo is off for as long as the object lives.
class NoEcho {
  public:
    NoEcho() {
#ifdef _WIN32
        handle_ = GetStdHandle(STD_INPUT_HANDLE);
        if (GetConsoleMode(handle_, &mode_)) {
            promptInput = handle_;
            promptMode = mode_;
            SetConsoleCtrlHandler(restoreAndEnd, TRUE);
            changed_ = SetConsoleMode(handle_, mode_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
            if (!changed_)
                SetConsoleCtrlHandler(restoreAndEnd, FALSE);
        }
#else
        if (tcgetattr(STDIN_FILENO, &mode_) == 0) {
            promptMode = mode_;
            previous_ = std::signal(SIGINT, restoreAndEnd);
            termios quiet = mode_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            changed_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
            if (!changed_)
                std::signal(SIGINT, previous_);
        }
#endif
    }
    ~NoEcho() {
        if (!changed_)
            return;
#ifdef _WIN32
        SetConsoleMode(handle_, mode_);
        SetConsoleCtrlHandler(restoreAndEnd, FALSE);
#else
        tcsetattr(STDIN_FILENO, TCSANOW, &mode_);
        std::signal(SIGINT, previous_);
#endif
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

  private:
    bool changed_ = false;
#ifdef _WIN32
    HANDLE handle_ = nullptr;
    DWORD mode_ = 0;
#else
    termios mode_{};
    void (*previous_)(int) = SIG_DFL;
#endif
};

std::string prompted(const RunRequest& request) {
    std::string line;
    {
        // Echo goes off before the prompt shows: turning it off flushes what was typed, so a
        // password typed at the prompt must come after.
        const NoEcho quiet;
        std::cerr << "Password for "
                  << (request.login.empty() ? std::string("sa") : systemBytes(request.login))
                  << ": " << std::flush;
        std::getline(std::cin, line);
    }
    std::cerr << "\n";
    return withoutLineEnd(line);
}

} // namespace

std::u16string passwordFor(const RunRequest& request) {
    if (request.authentication != data::Authentication::Server)
        return {};
    if (request.passwordFile)
        return passwordFromFile(*request.passwordFile);
    if (const char* fromEnvironment = std::getenv("QUILLMARK_PASSWORD"))
        return systemText(fromEnvironment);
    if (isTerminal(stdin))
        return systemText(prompted(request));
    return {};
}

} // namespace quillmark::cli
