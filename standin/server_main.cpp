// Starts a stand-in server by hand: STANDIN_PASSWORD=... standin-server LOGIN DATABASE...
// The password comes from the environment only, so that it never shows in the process list.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "standin/Server.h"

int main(int argc, char** argv) {
    const char* password = std::getenv("STANDIN_PASSWORD");
    if (argc < 3 || !password) {
        std::cerr << "usage: STANDIN_PASSWORD=... standin-server LOGIN DATABASE [DATABASE...]\n"
                     "Listens on 127.0.0.1 with a free port, prints the port and serves until interrupted.\n";
        return 2;
    }
    standin::Config config;
    config.logins.push_back({argv[1], password});
    config.databases.clear();
    for (int i = 2; i < argc; ++i) config.databases.emplace_back(argv[i]);

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // every thread inherits the mask

    try {
        standin::Server server(config);
        server.start();
        std::cout << server.port() << std::endl;
        int received = 0;
        sigwait(&signals, &received);
    } catch (const std::exception& e) {
        std::cerr << "standin-server: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
