// Starts a stand-in server by hand:
//   STANDIN_PASSWORD=... standin-server [OPTION...] LOGIN DATABASE...
//   standin-server --demo
// The password comes from the environment only, so that it never shows in the process list.
#include "standin/Demo.h"
#include "standin/Server.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

namespace {

int usage() {
    std::cerr
        << "usage: STANDIN_PASSWORD=... standin-server [OPTION...] LOGIN DATABASE [DATABASE...]\n"
           "       standin-server --demo\n"
           "Listens on 127.0.0.1 with a free port, prints the port and serves until interrupted.\n"
           "  --windows-login REALM\\user   grants a Windows login (Kerberos, keytab in "
           "KRB5_KTNAME);\n"
           "                               may be repeated\n"
           "  --encryption login|on|required --certificate CERT.pem --key KEY.pem\n"
           "                               offers TLS: for the login only, or the whole session\n"
           "  --statement-cost US --commit-cost US --parameter-cost NS --parameter-growth NS\n"
           "                               server time slept per statement, per commit of a\n"
           "                               change, and for a call of n parameters\n"
           "                               n * parameter-cost + n * n * parameter-growth\n"
           "                               (a real engine's shape on loopback; 0 by default)\n"
           "The demo server holds the demo table, for the login \"demo\" with an empty password;\n"
           "it also stops when its input ends, and prints a before/after of a few rows as it "
           "stops.\n";
    return 2;
}

// A cost option's value: a whole number, 0 or more.
bool parseCount(const std::string& text, long long& out) {
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != text.npos)
        return false;
    out = std::stoll(text);
    return true;
}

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
    standin::Config config;
    if (demo) {
        config = standin::demo::config();
    } else {
        config.databases.clear();
        int i = 1;
        for (; i < argc && std::string(argv[i]).rfind("--", 0) == 0; i += 2) {
            const std::string option = argv[i];
            if (i + 1 >= argc)
                return usage();
            const std::string value = argv[i + 1];
            if (option == "--windows-login") {
                config.windowsLogins.push_back(value);
            } else if (option == "--encryption") {
                if (value == "login")
                    config.encryption = standin::Encryption::LoginOnly;
                else if (value == "on")
                    config.encryption = standin::Encryption::On;
                else if (value == "required")
                    config.encryption = standin::Encryption::Required;
                else
                    return usage();
            } else if (option == "--certificate") {
                config.certificateFile = value;
            } else if (option == "--key") {
                config.keyFile = value;
            } else if (option == "--statement-cost" || option == "--commit-cost" ||
                       option == "--parameter-cost" || option == "--parameter-growth") {
                long long n = 0;
                if (!parseCount(value, n))
                    return usage();
                standin::Costs& c = config.costs;
                if (option == "--statement-cost")
                    c.statement = std::chrono::microseconds(n);
                else if (option == "--commit-cost")
                    c.commit = std::chrono::microseconds(n);
                else if (option == "--parameter-cost")
                    c.parameter = std::chrono::nanoseconds(n);
                else
                    c.parameterGrowth = std::chrono::nanoseconds(n);
            } else {
                return usage();
            }
        }
        if (argc - i < 2 || !password)
            return usage();
        config.logins.push_back({argv[i], password});
        for (++i; i < argc; ++i)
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
