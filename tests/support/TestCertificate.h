#pragma once

#include <optional>
#include <string>

namespace testsupport {

// A self-signed server certificate for 127.0.0.1 and its key, made by GnuTLS's certtool in a
// throwaway folder that goes with the object. For a stand-in that offers encryption:
//
//   TestCertificate certificate;
//   config.encryption = Encryption::Required;
//   config.certificateFile = certificate.certificateFile();
//   config.keyFile = certificate.keyFile();
class TestCertificate {
  public:
    // What is missing to make one, with the package that brings it; nothing when all is there.
    static std::optional<std::string> missingTools();

    TestCertificate(); // throws std::runtime_error with certtool's own output
    ~TestCertificate();
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    std::string certificateFile() const { return folder_ + "/cert.pem"; }
    std::string keyFile() const { return folder_ + "/key.pem"; }

  private:
    std::string folder_;
};

} // namespace testsupport
