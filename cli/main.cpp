// quillmark-run: the window's conversion from a terminal or a script, without a display.
#include "Command.h"
#include "CommandLine.h"
#include "Interrupt.h"
#include "Password.h"
#include "Summary.h"
#include "Terminal.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>

namespace {

// Whether --json was asked for, looked up on the command line itself: a request that cannot be
// read still ends with its JSON object.
bool wantsJson(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--json") == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    using namespace quillmark::cli;
    try {
        const auto request = parseCommandLine(argc, argv, std::cout);
        if (!request)
            return exitStatus::written;
        const bool terminal = isTerminal(stderr);
        // Asked before Ctrl+C is taken over, so that it still ends the program at the prompt.
        const std::u16string password = passwordFor(*request);
        const InterruptCounter interrupts;
        return runCommand(*request, password, std::cout, std::cerr, terminal, interrupts);
    } catch (const BadRequest& e) {
        std::cerr << "quillmark-run: " << e.what() << "\n";
        if (wantsJson(argc, argv))
            std::cout << endedJson("bad-request", exitStatus::badRequest, e.what()) << std::endl;
        return exitStatus::badRequest;
    } catch (const std::exception& e) {
        std::cerr << "quillmark-run: " << e.what() << "\n";
        if (wantsJson(argc, argv))
            std::cout << endedJson("failed", exitStatus::failed, e.what()) << std::endl;
        return exitStatus::failed;
    }
}
