#include "ConnectionString.h"

#include "data/DataError.h"
#include "text/AsciiText.h"
#include "text/Utf8.h"

namespace quillmark::data {

namespace {

constexpr std::u16string_view kDefaultPort = u"1433";

// The NN of "ODBC Driver NN for SQL Server", or -1.
int microsoftDriverVersion(std::u16string_view name) {
    constexpr std::u16string_view prefix = u"ODBC Driver ";
    constexpr std::u16string_view suffix = u" for SQL Server";
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return -1;
    const auto digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return text::parseDecimal<int>(digits).value_or(-1);
}

bool isLocal(std::u16string_view host) {
    return host.empty() || host == u"." || text::equalsIgnoringAsciiCase(host, u"(local)");
}

} // namespace

std::optional<std::u16string> chooseDriver(const std::vector<std::u16string>& installed) {
    const std::u16string* best = nullptr;
    int bestVersion = -1;
    for (const auto& name : installed) {
        const int version = microsoftDriverVersion(name);
        if (version > bestVersion) {
            bestVersion = version;
            best = &name;
        }
    }
    if (best)
        return *best;
    for (std::u16string_view preferred :
         {std::u16string_view(u"FreeTDS"), std::u16string_view(u"SQL Server")})
        for (const auto& name : installed)
            if (name == preferred)
                return name;
    return std::nullopt;
}

ServerName parseServerName(std::u16string_view server) {
    ServerName result;
    const auto comma = server.rfind(u',');
    if (comma != std::u16string_view::npos) {
        result.port = std::u16string(server.substr(comma + 1));
        server = server.substr(0, comma);
        const auto value =
            result.port.size() <= 5 ? text::parseDecimal<std::uint16_t>(result.port) : std::nullopt;
        if (!value || *value == 0)
            throw DataError("'" + text::toUtf8(result.port) + "' is not a valid port number");
    }
    const auto backslash = server.find(u'\\');
    if (backslash != std::u16string_view::npos) {
        result.instance = std::u16string(server.substr(backslash + 1));
        server = server.substr(0, backslash);
    }
    if (!isLocal(server))
        result.host = std::u16string(server);
    return result;
}

std::u16string braced(std::u16string_view value) {
    return text::enclosed(value, u'{', u'}');
}

std::u16string freeTdsValue(std::u16string_view value, const char* what) {
    const bool brace = value.find(u'}') != std::u16string_view::npos;
    const bool semicolon = value.find(u';') != std::u16string_view::npos;
    if (!brace)
        return u"{" + std::u16string(value) + u"}";
    if (!semicolon && !value.starts_with(u'{'))
        return std::u16string(value);
    throw DataError(std::string("The ") + what +
                    " holds both \"}\" and \";\" (or begins with \"{\"), which the FreeTDS driver "
                    "cannot be given safely");
}

ServerName serverForDriver(std::u16string_view driver, const ServerName& typed) {
    ServerName server = typed;
    if (driver == u"FreeTDS") {
        if (server.host.empty())
            server.host = u"127.0.0.1";
        if (!server.port.empty() || server.instance.empty()) {
            server.instance.clear();
            if (server.port.empty())
                server.port = kDefaultPort;
        }
    } else if (server.host.empty()) {
        server.host = u"(local)";
    }
    return server;
}

std::u16string connectionString(const std::u16string& driver, const ConnectionSettings& settings) {
    const ServerName name = parseServerName(settings.server);
    const bool freeTds = driver == u"FreeTDS";
    const auto value = [&](std::u16string_view v, const char* what) {
        return (freeTds ? freeTdsValue(v, what) : braced(v)) + u";";
    };

    std::u16string out = u"DRIVER=" + braced(driver) + u";";
    const ServerName server = serverForDriver(driver, name);
    if (freeTds) {
        if (server.port.empty()) {
            out += u"SERVER=" + value(server.host + u"\\" + server.instance, "server name");
        } else {
            out += u"SERVER=" + value(server.host, "server name");
            out += u"PORT=" + value(server.port, "port");
        }
        out += u"TDS_Version=7.4;";
    } else {
        std::u16string text = server.host;
        if (!server.instance.empty())
            text += u"\\" + server.instance;
        if (!server.port.empty())
            text += u"," + server.port;
        out += u"SERVER=" + value(text, "server name");
    }
    // Database names are compared and used without surrounding blanks.
    if (const auto database =
            text::trim(std::u16string_view(settings.database), text::isSpaceOrTab);
        !database.empty())
        out += u"DATABASE=" + value(database, "database name");
    if (settings.authentication == Authentication::Windows) {
        out += u"Trusted_Connection=Yes;";
    } else {
        const bool bothEmpty = settings.username.empty() && settings.password.empty();
        out += u"UID=" + value(bothEmpty ? std::u16string(u"sa") : settings.username, "login");
        out += u"PWD=" + value(settings.password, "password");
    }
    // FreeTDS 1.3 takes neither Microsoft's keywords nor any for the certificate: it checks one
    // only when freetds.conf names a CA file.
    if (settings.options.requireEncryption)
        out += freeTds ? u"Encryption=require;" : u"Encrypt=yes;";
    if (settings.options.trustServerCertificate && !freeTds)
        out += u"TrustServerCertificate=yes;";
    return out;
}

} // namespace quillmark::data
