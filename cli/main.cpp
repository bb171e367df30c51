// quillmark-run: the window's conversion from a terminal or a script, without a display.
#include "Command.h"
#include "CommandLine.h"
#include "Interrupt.h"
#include "Password.h"

#include <exception>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

int main(int argc, char** argv) {
    using namespace quillmark::cli;
    try {
        const auto request = parseCommandLine(argc, argv, std::cout);
        if (!request)
            return exit_status::written;
#ifdef _WIN32
        const bool terminal = _isatty(_fileno(stderr)) != 0;
#else
        const bool terminal = isatty(STDERR_FILENO) != 0;
#endif
        // Asked before Ctrl+C is taken over, so that it still ends the program at the prompt.
        const std::u16string password = passwordFor(*request);
        const InterruptCounter interrupts;
        return runCommand(*request, password, std::cout, std::cerr, terminal, interrupts);
    } catch (const BadRequest& e) {
        std::cerr << "quillmark-run: " << e.what() << "\n";
        return exit_status::badRequest;
    } catch (const std::exception& e) {
        std::cerr << "quillmark-run: " << e.what() << "\n";
        return exit_status::failed;
    }
}
