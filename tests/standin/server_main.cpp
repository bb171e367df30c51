// Starts a stand-in server by hand: standin-server LOGIN PASSWORD DATABASE...
// The password is taken from the environment variable STANDIN_PASSWORD when given as "-", so that
// it needn't appear in the process list.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "standin/Server.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: standin-server LOGIN PASSWORD|- DATABASE [DATABASE...]\n"
                     "Listens on 127.0.0.1 with a free port, prints the port and serves until interrupted.\n";
        return 2;
    }
    std::string password = argv[2];
    if (password == "-") {
        const char* env = std::getenv("STANDIN_PASSWORD");
        if (!env) {
            std::cerr << "standin-server: STANDIN_PASSWORD is not set\n";
            return 2;
        }
        password = env;
    }
    standin::Config config;
    config.logins.push_back({argv[1], password});
    config.databases.clear();
    for (int i = 3; i < argc; ++i) config.databases.emplace_back(argv[i]);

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
