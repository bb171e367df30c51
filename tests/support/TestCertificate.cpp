/*
 * Makes a key and then a certificate signed with it by running certtool twice in a fresh temporary
 * folder. The constructor does all the work, so a finished object has both files, and the
 * destructor removes the folder with them.
 */
#include "TestCertificate.h"

#include "RunProgram.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testsupport {

std::optional<std::string> TestCertificate::missingTools() {
    if (findProgram("certtool").empty())
        return "no certtool here: install gnutls-bin (scripts/setup.sh does)";
    return std::nullopt;
}

TestCertificate::TestCertificate() {
    char templ[] = "/tmp/quillmark-cert-XXXXXX";
    if (!::mkdtemp(templ))
        throw std::runtime_error("cannot make a folder for the certificate");
    folder_ = templ;
    try {
        {
            // The inner block closes the stream, so the template is fully written before certtool
            // reads it.
            std::ofstream t(folder_ + "/template");
            t << "cn = \"127.0.0.1\"\nip_address = \"127.0.0.1\"\nexpiration_days = "
                 "2\ntls_www_server\n"
                 "signing_key\nencryption_key\n";
        }
        runCommand("certtool",
                   {"--generate-privkey", "--key-type=rsa", "--bits=2048", "--outfile", keyFile()},
                   folder_ + "/certtool.out");
        runCommand("certtool",
                   {"--generate-self-signed", "--load-privkey", keyFile(), "--template",
                    folder_ + "/template", "--outfile", certificateFile()},
                   folder_ + "/certtool.out");
    } catch (...) {
        // No destructor runs after a throwing constructor. The error-code form of remove_all keeps
        // a failed removal from replacing the original exception.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
}

TestCertificate::~TestCertificate() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

} // namespace testsupport
