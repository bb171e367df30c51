#include "Kerberos.h"

#include <gssapi/gssapi.h>

namespace standin {

namespace {

std::string statusText(OM_uint32 status, int type) {
    std::string out;
    OM_uint32 context = 0;
    do {
        OM_uint32 minor = 0;
        gss_buffer_desc text{0, nullptr};
        if (GSS_ERROR(gss_display_status(&minor, status, type, GSS_C_NO_OID, &context, &text)))
            break;
        if (!out.empty())
            out += "; ";
        out.append(static_cast<const char*>(text.value), text.length);
        gss_release_buffer(&minor, &text);
    } while (context != 0);
    return out;
}

} // namespace

GssAcceptor::~GssAcceptor() {
    if (context_) {
        OM_uint32 minor = 0;
        auto context = static_cast<gss_ctx_id_t>(context_);
        gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
    }
}

GssAcceptor::Step GssAcceptor::accept(const std::string& token) {
    OM_uint32 minor = 0;
    gss_buffer_desc input{token.size(), const_cast<char*>(token.data())};
    gss_buffer_desc output{0, nullptr};
    gss_name_t source = GSS_C_NO_NAME;
    auto context = static_cast<gss_ctx_id_t>(context_);
    const OM_uint32 major = gss_accept_sec_context(&minor, &context, GSS_C_NO_CREDENTIAL, &input,
                                                   GSS_C_NO_CHANNEL_BINDINGS, &source, nullptr,
                                                   &output, nullptr, nullptr, nullptr);
    context_ = context;
    Step step{State::Failed, {}, {}, {}};
    if (output.length > 0)
        step.reply.assign(static_cast<const char*>(output.value), output.length);
    gss_release_buffer(&minor, &output);
    if (GSS_ERROR(major)) {
        step.failure = statusText(major, GSS_C_GSS_CODE);
        const std::string detail = statusText(minor, GSS_C_MECH_CODE);
        if (!detail.empty())
            step.failure += " (" + detail + ")";
    } else if (major & GSS_S_CONTINUE_NEEDED) {
        step.state = State::Continue;
    } else {
        gss_buffer_desc name{0, nullptr};
        if (!GSS_ERROR(gss_display_name(&minor, source, &name, nullptr))) {
            step.principal.assign(static_cast<const char*>(name.value), name.length);
            gss_release_buffer(&minor, &name);
            step.state = State::Complete;
        } else {
            step.failure = "the client's name cannot be shown";
        }
    }
    if (source != GSS_C_NO_NAME)
        gss_release_name(&minor, &source);
    return step;
}

std::string windowsLoginName(const std::string& principal) {
    const auto at = principal.rfind('@');
    if (at == std::string::npos)
        return principal;
    return principal.substr(at + 1) + "\\" + principal.substr(0, at);
}

} // namespace standin
