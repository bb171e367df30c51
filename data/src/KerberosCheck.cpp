#include "KerberosCheck.h"

#include "text/Utf8.h"

#ifndef _WIN32
#include <gssapi/gssapi.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5.h>
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace quillmark::data {

std::string kerberosServiceName(const ServerName& name) {
    std::string host = name.host.empty() ? "127.0.0.1" : text::toUtf8(name.host);
#ifndef _WIN32
    if (host.find('.') == std::string::npos) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_V4MAPPED | AI_ADDRCONFIG | AI_CANONNAME;
        addrinfo* found = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found->ai_canonname &&
            std::string(found->ai_canonname).find('.') != std::string::npos)
            host = found->ai_canonname;
        if (found)
            freeaddrinfo(found);
    }
#endif
    if (!name.instance.empty() && name.port.empty())
        return "MSSQLSvc/" + host + ":" + text::toUtf8(name.instance);
    return "MSSQLSvc/" + host + ":" +
           (name.port.empty() ? std::string("1433") : text::toUtf8(name.port));
}

#ifndef _WIN32

namespace {

std::string statusText(OM_uint32 status, int type) {
    std::string out;
    OM_uint32 more = 0;
    do {
        OM_uint32 minor = 0;
        gss_buffer_desc text{0, nullptr};
        if (GSS_ERROR(gss_display_status(&minor, status, type, GSS_C_NO_OID, &more, &text)))
            break;
        if (!out.empty())
            out += "; ";
        out.append(static_cast<const char*>(text.value), text.length);
        gss_release_buffer(&minor, &text);
    } while (more != 0);
    return out;
}

// The mechanism's words when it has some, else GSS-API's.
std::string failureText(OM_uint32 major, OM_uint32 minor) {
    std::string text = minor ? statusText(minor, GSS_C_MECH_CODE) : std::string();
    return text.empty() ? statusText(major, GSS_C_GSS_CODE) : text;
}

// The principal the default credential cache belongs to, whether or not its tickets are valid.
std::string cachePrincipal() {
    krb5_context context = nullptr;
    if (krb5_init_context(&context) != 0)
        return {};
    std::string out;
    krb5_ccache cache = nullptr;
    if (krb5_cc_default(context, &cache) == 0) {
        krb5_principal principal = nullptr;
        if (krb5_cc_get_principal(context, cache, &principal) == 0) {
            char* name = nullptr;
            if (krb5_unparse_name(context, principal, &name) == 0) {
                out = name;
                krb5_free_unparsed_name(context, name);
            }
            krb5_free_principal(context, principal);
        }
        krb5_cc_close(context, cache);
    }
    krb5_free_context(context);
    return out;
}

// A GSS-API object, released when it goes out of scope.
template <typename Handle, OM_uint32 (*release)(OM_uint32*, Handle*)> struct GssHandle {
    Handle handle = nullptr; // GSS_C_NO_CREDENTIAL, GSS_C_NO_NAME
    GssHandle() = default;
    GssHandle(const GssHandle&) = delete;
    GssHandle& operator=(const GssHandle&) = delete;
    ~GssHandle() {
        OM_uint32 minor = 0;
        if (handle != nullptr)
            release(&minor, &handle);
    }
};
using Credential = GssHandle<gss_cred_id_t, gss_release_cred>;
using Name = GssHandle<gss_name_t, gss_release_name>;

// No usable ticket: an expired one, or none at all.
KerberosState ticketFailure(OM_uint32 major, OM_uint32 minor) {
    KerberosState state;
    state.kind = GSS_ROUTINE_ERROR(major) == GSS_S_CREDENTIALS_EXPIRED
                     ? KerberosState::Kind::Expired
                     : KerberosState::Kind::NoTicket;
    state.detail = failureText(major, minor);
    return state;
}

KerberosState askKerberos(const std::string& service) {
    KerberosState state;
    OM_uint32 minor = 0;
    Credential credential;
    OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
                                       GSS_C_INITIATE, &credential.handle, nullptr, nullptr);
    if (GSS_ERROR(major))
        return ticketFailure(major, minor);
    Name user;
    OM_uint32 lifetime = 0;
    major = gss_inquire_cred(&minor, credential.handle, &user.handle, &lifetime, nullptr, nullptr);
    if (GSS_ERROR(major))
        return ticketFailure(major, minor);
    gss_buffer_desc text{0, nullptr};
    if (!GSS_ERROR(gss_display_name(&minor, user.handle, &text, nullptr))) {
        state.principal.assign(static_cast<const char*>(text.value), text.length);
        gss_release_buffer(&minor, &text);
    }
    if (lifetime == 0) {
        state.kind = KerberosState::Kind::Expired;
        return state;
    }

    // The same request as the driver's: a Kerberos principal name, mutual authentication.
    Name target;
    gss_buffer_desc spn{service.size(), const_cast<char*>(service.data())};
    major = gss_import_name(&minor, &spn, GSS_KRB5_NT_PRINCIPAL_NAME, &target.handle);
    if (GSS_ERROR(major)) {
        state.kind = KerberosState::Kind::NoServiceTicket;
        state.detail = failureText(major, minor);
        return state;
    }
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    gss_buffer_desc token{0, nullptr};
    major = gss_init_sec_context(&minor, credential.handle, &context, target.handle, GSS_C_NO_OID,
                                 GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG | GSS_C_INTEG_FLAG, 0,
                                 GSS_C_NO_CHANNEL_BINDINGS, GSS_C_NO_BUFFER, nullptr, &token,
                                 nullptr, nullptr);
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &token);
    if (context != GSS_C_NO_CONTEXT)
        gss_delete_sec_context(&ignored, &context, GSS_C_NO_BUFFER);
    if (GSS_ERROR(major)) {
        state.detail = failureText(major, minor);
        state.kind = GSS_ROUTINE_ERROR(major) == GSS_S_CREDENTIALS_EXPIRED ||
                             state.detail.find("expired") != std::string::npos
                         ? KerberosState::Kind::Expired
                         : KerberosState::Kind::NoServiceTicket;
        return state;
    }
    state.kind = KerberosState::Kind::Ready;
    return state;
}

} // namespace

KerberosState checkKerberos(const std::string& service) {
    KerberosState state = askKerberos(service);
    // GSS-API names no one for an expired ticket; the cache still says whose it was.
    if (state.kind == KerberosState::Kind::Expired && state.principal.empty())
        state.principal = cachePrincipal();
    return state;
}

#else

KerberosState checkKerberos(const std::string&) {
    return {};
}

#endif

} // namespace quillmark::data
