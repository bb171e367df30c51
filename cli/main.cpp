// quillmark-run: the window's conversion from a terminal or a script, without a display.
#include "Command.h"
#include "CommandLine.h"
#include "Interrupt.h"
#include "Password.h"
#include "Terminal.h"

#include <cstdio>
#include <exception>
#include <iostream>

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
        return exitStatus::badRequest;
    } catch (const std::exception& e) {
        std::cerr << "quillmark-run: " << e.what() << "\n";
        return exitStatus::failed;
    }
}
