#pragma once

#include "ConnectionString.h"

#include <string>

namespace quillmark::data {

// What Kerberos says about reaching a service, asked the way FreeTDS's driver asks: for the
// default credential cache's ticket and then a ticket for the service.
struct KerberosState {
    enum class Kind {
        Unknown,         // no Kerberos library in this build (Windows uses SSPI)
        NoTicket,        // no credential cache, or no ticket in it
        Expired,         // the ticket-granting ticket ran out
        NoServiceTicket, // the KDC gives no ticket for the service
        Ready,           // a ticket for the service was had: Kerberos is not what failed
    };
    Kind kind = Kind::Unknown;
    std::string principal; // user@REALM, when there is a ticket
    std::string detail;    // Kerberos's own words for the failure
};
KerberosState checkKerberos(const std::string& service);

// The service FreeTDS asks a ticket for: MSSQLSvc/host:port (host:instance when only the instance
// is named), the host as typed, or its canonical DNS name when typed without a dot.
std::string kerberosServiceName(const ServerName& name);

} // namespace quillmark::data
