// Starts a stand-in server by hand: STANDIN_PASSWORD=... standin-server LOGIN DATABASE...
// The password comes from the environment only, so that it never shows in the process list.
// standin-server --demo starts the demo server instead (see standin/Demo.h).
#include "standin/Demo.h"
#include "standin/Server.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

// Ends the demo when its standard input ends, so that a demo whose script was killed does not
// keep serving.
void stopAtEndOfInput() {
    std::thread([] {
        char buffer[256];
        while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
        }
        ::kill(::getpid(), SIGTERM);
    }).detach();
}

} // namespace

int main(int argc, char** argv) {
    const bool demo = argc == 2 && std::string_view(argv[1]) == "--demo";
    const char* password = std::getenv("STANDIN_PASSWORD");
    if (!demo && (argc < 3 || !password)) {
        std::cerr << "usage: STANDIN_PASSWORD=... standin-server LOGIN DATABASE [DATABASE...]\n"
                     "       standin-server --demo\n"
                     "Listens on 127.0.0.1 with a free port, prints the port and serves until "
                     "interrupted.\n"
                     "The demo server holds the demo table, for the login \"demo\" with an empty "
                     "password;\n"
                     "it also stops when its input ends, and prints a before/after of a few rows "
                     "as it stops.\n";
        return 2;
    }
    standin::Config config;
    if (demo) {
        config = standin::demo::config();
    } else {
        config.logins.push_back({argv[1], password});
        config.databases.clear();
        for (int i = 2; i < argc; ++i)
            config.databases.emplace_back(argv[i]);
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // every thread inherits the mask

    try {
        standin::Server server(config);
        server.start();
        if (demo)
            standin::demo::fill(server.port());
        std::cout << server.port() << std::endl;
        if (demo)
            stopAtEndOfInput();
        int received = 0;
        sigwait(&signals, &received);
        if (demo)
            std::cout << standin::demo::report(server.port()) << std::flush;
    } catch (const std::exception& e) {
        std::cerr << "standin-server: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
