#pragma once

#include <string>

namespace standin {

// The server's side of one GSS-API (Kerberos or SPNEGO) handshake, against the default keytab
// (KRB5_KTNAME), as SQL Server runs SSPI's AcceptSecurityContext for an integrated login.
class GssAcceptor {
  public:
    GssAcceptor() = default;
    ~GssAcceptor();
    GssAcceptor(const GssAcceptor&) = delete;
    GssAcceptor& operator=(const GssAcceptor&) = delete;

    enum class State { Continue, Complete, Failed };
    struct Step {
        State state;
        std::string reply;     // the token for the client; may be empty
        std::string principal; // user@REALM once complete
        std::string failure;   // the mechanism's own words when failed
    };
    Step accept(const std::string& token);

  private:
    void* context_ = nullptr; // gss_ctx_id_t
};

// "user@REALM" as a Windows login: "REALM\user".
std::string windowsLoginName(const std::string& principal);

} // namespace standin
