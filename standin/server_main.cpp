// Starts a stand-in server by hand:
//   STANDIN_PASSWORD=... standin-server [OPTION...] LOGIN DATABASE...
// The password comes from the environment only, so that it never shows in the process list.
#include "standin/Server.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

int usage() {
    std::cerr
        << "usage: STANDIN_PASSWORD=... standin-server [OPTION...] LOGIN DATABASE [DATABASE...]\n"
           "Listens on 127.0.0.1 with a free port, prints the port and serves until interrupted.\n"
           "  --windows-login REALM\\user   grants a Windows login (Kerberos, keytab in "
           "KRB5_KTNAME);\n"
           "                               may be repeated\n"
           "  --encryption login|on|required --certificate CERT.pem --key KEY.pem\n"
           "                               offers TLS: for the login only, or the whole session\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const char* password = std::getenv("STANDIN_PASSWORD");
    standin::Config config;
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
        } else {
            return usage();
        }
    }
    if (argc - i < 2 || !password)
        return usage();
    config.logins.push_back({argv[i], password});
    for (++i; i < argc; ++i)
        config.databases.emplace_back(argv[i]);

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
