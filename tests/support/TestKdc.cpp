/*
 * Runs a private Kerberos KDC on loopback for as long as the object lives. The constructor makes a
 * folder, saves and redirects the Kerberos environment variables of this process into it, then has
 * start() write the configuration, create the database and launch krb5kdc. The later calls run the
 * Kerberos tools, which find this KDC through those same variables. stop() undoes it all, both in
 * the destructor and when the start fails.
 */
#include "TestKdc.h"

#include "RunProgram.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

// The variables saved before the constructor changes them and restored by stop(); one that is set
// there but not listed here would keep its new value afterwards.
constexpr const char* kVariables[] = {"KRB5_CONFIG", "KRB5_KDC_PROFILE", "KRB5CCNAME",
                                      "KRB5_KTNAME", "KRB5RCACHEDIR"};

// The port is released again before it is returned, so another process can take it before the KDC
// binds it; start() therefore tries more than once.
std::uint16_t freePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Tells whether something listens on the port by connecting and hanging up at once, without
// sending anything.
bool accepts(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

void write(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

std::optional<std::string> TestKdc::missingTools() {
    std::string missing;
    // Gathers all the missing names before answering, for example "kdb5_util, kinit", so that one
    // message tells the whole story.
    for (const char* tool : {"krb5kdc", "kdb5_util", "kadmin.local", "kinit"})
        if (findProgram(tool).empty())
            missing += std::string(missing.empty() ? "" : ", ") + tool;
    if (missing.empty())
        return std::nullopt;
    return "no " + missing +
           " here: install krb5-kdc, krb5-admin-server and krb5-user (scripts/setup.sh does)";
}

TestKdc::TestKdc() {
    char templ[] = "/tmp/quillmark-kdc-XXXXXX";
    if (!::mkdtemp(templ))
        throw std::runtime_error("cannot make a folder for the KDC");
    folder_ = templ;
    // An unset variable is saved as an empty optional, which is not the same as one set to an
    // empty string.
    for (const char* name : kVariables) {
        const char* value = std::getenv(name);
        savedEnvironment_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    ::setenv("KRB5_CONFIG", (folder_ + "/krb5.conf").c_str(), 1);
    ::setenv("KRB5_KDC_PROFILE", (folder_ + "/kdc.conf").c_str(), 1);
    ::setenv("KRB5CCNAME", ("FILE:" + folder_ + "/ccache").c_str(), 1);
    ::setenv("KRB5_KTNAME", ("FILE:" + folder_ + "/server.keytab").c_str(), 1);
    ::setenv("KRB5RCACHEDIR", folder_.c_str(), 1);
    // The destructor does not run if the constructor throws, so the environment and the folder are
    // put right here.
    try {
        start();
    } catch (...) {
        stop();
        throw;
    }
}

void TestKdc::start() {
    const std::string realm = kRealm;
    // Up to three attempts, each with a new port and both configuration files rewritten to name
    // it.
    for (int attempt = 0;; ++attempt) {
        port_ = freePort();
        const std::string kdc = "127.0.0.1:" + std::to_string(port_);
        // No DNS, no reverse lookups: the service is named exactly as the client spells it. A
        // clock skew of one second lets a ticket that just ran out count as expired at once.
        write(folder_ + "/krb5.conf", "[libdefaults]\n default_realm = " + realm +
                                          "\n dns_lookup_kdc = false\n dns_lookup_realm = false\n"
                                          " dns_canonicalize_hostname = false\n rdns = false\n"
                                          " udp_preference_limit = 1\n clockskew = 1\n"
                                          "[realms]\n " +
                                          realm + " = {\n  kdc = " + kdc + "\n }\n");
        write(folder_ + "/kdc.conf",
              "[kdcdefaults]\n kdc_listen = " + kdc + "\n kdc_tcp_listen = " + kdc +
                  "\n[realms]\n " + realm + " = {\n  database_name = " + folder_ +
                  "/principal\n  key_stash_file = " + folder_ + "/stash\n  acl_file = " + folder_ +
                  "/kadm5.acl\n  max_life = 1d\n }\n[logging]\n kdc = FILE:" + folder_ +
                  "/kdc.log\n");
        // The database and the user's keytab do not depend on the port, so they are made once and
        // kept for later attempts. The tools read the files written just above, so this cannot
        // come earlier.
        if (attempt == 0) {
            run("kdb5_util", {"create", "-s", "-r", realm, "-P", "quillmark-master-key"});
            run("kadmin.local", {"-q", std::string("addprinc -randkey ") + kUser});
            run("kadmin.local", {"-q", "ktadd -k " + folder_ + "/user.keytab " + kUser});
        }
        // All strings are built before the fork, so the child makes only plain system calls;
        // allocating there could deadlock if another thread held the heap's lock.
        const std::string program = findProgram("krb5kdc");
        const std::string output = folder_ + "/krb5kdc.out";
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-n"), nullptr};
        // The death signal set in the child is tied to the thread that forks, so the object
        // belongs on a thread that outlives its use.
        kdc_ = ::fork();
        if (kdc_ == 0) {
            // The KDC ends with this process, even when a test crashes.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
                ::_exit(127);
            ::execve(program.c_str(), argv, environ);
            ::_exit(127);
        }
        if (kdc_ < 0)
            throw std::runtime_error("cannot start krb5kdc");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        bool exited = false;
        while (!accepts(port_) && std::chrono::steady_clock::now() < until) {
            // A KDC that exits early, as when its port is taken, is reaped here, and the next
            // attempt starts without waiting out the ten seconds.
            if (::waitpid(kdc_, &status, WNOHANG) == kdc_) {
                exited = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!exited && accepts(port_))
            return;
        // A child already reaped must not be signalled, since its process id may belong to another
        // process by now.
        if (!exited) {
            ::kill(kdc_, SIGKILL);
            ::waitpid(kdc_, &status, 0);
        }
        kdc_ = -1;
        if (attempt == 2)
            throw std::runtime_error("krb5kdc did not start on 127.0.0.1 (see " + folder_ + ")");
    }
}

TestKdc::~TestKdc() {
    stop();
}

// May run twice without harm, since each part clears what it has dealt with.
void TestKdc::stop() noexcept {
    // The test also matters because kill() with -1 would signal every process this one may signal.
    if (kdc_ > 0) {
        ::kill(kdc_, SIGTERM);
        int status = 0;
        ::waitpid(kdc_, &status, 0);
        kdc_ = -1;
    }
    // Variables that were unset at the start are removed again rather than left empty.
    for (const auto& [name, value] : savedEnvironment_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    savedEnvironment_.clear();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}

// The log is named after the program, so a second run of the same tool overwrites the output of
// the first.
void TestKdc::run(const std::string& program, const std::vector<std::string>& args) {
    runCommand(program, args, folder_ + "/" + program + ".out");
}

// The key goes into server.keytab, the file KRB5_KTNAME names, where a service in this process
// looks for it.
void TestKdc::addService(const std::string& name) {
    run("kadmin.local", {"-q", "addprinc -randkey " + name});
    run("kadmin.local", {"-q", "ktadd -k " + folder_ + "/server.keytab " + name});
}

// Changes the key in the KDC's database only. The keytab keeps the old one, so tickets issued from
// then on do not match it.
void TestKdc::changeServiceKey(const std::string& name) {
    run("kadmin.local", {"-q", "cpw -randkey " + name});
}

// Logs in with the keytab made in start(), so no password is asked for, and puts the ticket in the
// cache KRB5CCNAME names. A lifetime above the one day of max_life is cut to it by the KDC.
void TestKdc::kinit(std::chrono::seconds lifetime) {
    run("kinit", {"-l", std::to_string(lifetime.count()) + "s", "-k", "-t",
                  folder_ + "/user.keytab", kUser});
}

} // namespace testsupport
