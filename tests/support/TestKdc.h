#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// A Kerberos realm of its own for one test: Debian's MIT KDC in a throwaway folder, listening on
// 127.0.0.1 only. While it lives, KRB5_CONFIG, KRB5_KDC_PROFILE, KRB5CCNAME, KRB5_KTNAME and
// KRB5RCACHEDIR point into that folder, so this process (the driver and the stand-in alike) uses
// the realm and nothing of the machine's own configuration is read or changed.
//
//   if (auto missing = TestKdc::missingTools()) GTEST_SKIP() << *missing;
//   TestKdc kdc;
//   kdc.addService("MSSQLSvc/127.0.0.1:" + std::to_string(port)); // into the stand-in's keytab
//   kdc.kinit();                                                // a ticket for kUser
class TestKdc {
  public:
    static constexpr const char* kRealm = "QUILL.TEST";
    static constexpr const char* kUser = "alice";

    // What is missing to run a KDC here, with the packages that bring it; nothing when all is
    // there.
    static std::optional<std::string> missingTools();

    TestKdc();  // throws std::runtime_error with the tools' own output
    ~TestKdc(); // stops the KDC, removes the folder and puts the environment back
    TestKdc(const TestKdc&) = delete;
    TestKdc& operator=(const TestKdc&) = delete;

    // A service principal such as "MSSQLSvc/127.0.0.1:1433", its key written to the keytab.
    void addService(const std::string& name);
    // Gives the service a new key that the keytab does not have, as when a server's keytab is
    // stale.
    void changeServiceKey(const std::string& name);
    // A ticket-granting ticket for kUser in the credential cache.
    void kinit(std::chrono::seconds lifetime = std::chrono::hours(1));

    std::string principal() const { return std::string(kUser) + "@" + kRealm; }
    std::string windowsLogin() const { return std::string(kRealm) + "\\" + kUser; }

  private:
    void run(const std::string& program, const std::vector<std::string>& args);
    void start();
    void stop() noexcept;

    std::string folder_;
    std::uint16_t port_ = 0;
    pid_t kdc_ = -1;
    std::map<std::string, std::optional<std::string>> savedEnvironment_;
};

} // namespace testsupport
