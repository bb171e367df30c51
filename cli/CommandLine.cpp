#include "CommandLine.h"

#include "StoredSettings.h"
#include "convert/AnsiCodePage.h"
#include "convert/CodePage.h"
#include "convert/Utf8.h"
#include "run/Columns.h"

#include <CLI/CLI.hpp>

namespace quillmark::cli {

namespace {

// Rows of one set-based UPDATE: two parameters a row, and a statement takes at most 2,100.
constexpr std::size_t kMostRowsSetBased = 1000;

const char* const kDescription =
    "Narrows every row's UTF-16 source column to one byte per code unit of the ANSI code page and "
    "writes the bytes into the target column of the row with the same key, as the Quillmark window "
    "does. The password is never an option: it comes from QUILLMARK_PASSWORD, --password-file, or "
    "a prompt on the terminal.\n\nExit status: 0 every row written, 1 a row or a step failed, 2 "
    "bad options, settings or columns (nothing written), 130 interrupted by Ctrl+C, 143 by "
    "SIGTERM, 129 by SIGHUP.";

// A password typed as an option would stand in the process list and the shell's history; it is
// refused without repeating what follows it.
void refusePasswordOptions(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--")
            return;
        const bool named = a == "--password" || a.starts_with("--password=") || a == "-P" ||
                           (a.starts_with("-P") && !a.starts_with("--"));
        if (named)
            throw BadRequest(
                "A password is never an option (the process list would show it): set "
                "QUILLMARK_PASSWORD, name a file with --password-file FILE, or type it at the "
                "prompt.");
    }
}

} // namespace

std::u16string systemText(const std::string& text) {
#ifdef _WIN32
    return convert::systemAnsiCodePage().decode(text);
#else
    return convert::fromUtf8(text);
#endif
}

std::string systemBytes(std::u16string_view text) {
#ifdef _WIN32
    return convert::systemAnsiCodePage().encode(text);
#else
    return convert::toUtf8(text);
#endif
}

std::filesystem::path systemPath(const std::string& name) {
#ifdef _WIN32
    return std::filesystem::path(systemText(name));
#else
    return std::filesystem::path(name);
#endif
}

std::string systemName(const std::filesystem::path& file) {
#ifdef _WIN32
    return systemBytes(file.u16string());
#else
    return file.string();
#endif
}

std::optional<RunRequest> parseCommandLine(int argc, const char* const* argv, std::ostream& out) {
    CLI::App app(kDescription, "quillmark-run");
    app.set_version_flag("--version", std::string("quillmark-run ") + QUILLMARK_VERSION);
    app.get_formatter()->column_width(30);

    std::optional<std::string> server, database, table, key, source, target, login, auth,
        settingsFile;
    RunRequest request;
    std::optional<unsigned> codePage;
    bool noCount = false;
    app.add_option("--settings", settingsFile,
                   "Take the fields from a quillmark.txt written by the window")
        ->option_text("FILE");
    app.add_option("-S,--server", server,
                   "Server: host, host\\instance or host,port; empty or . for this machine");
    app.add_option("-d,--database", database, "Database");
    app.add_option("-t,--table", table, "Table");
    app.add_option("-k,--key", key, "Key column (integer)");
    app.add_option("-s,--source", source, "Source column (UTF-16 text as a large object)");
    app.add_option("-T,--target", target, "Target column");
    app.add_option("--auth", auth,
                   "windows (the driver's trusted connection) or sql (login and password)")
        ->check(CLI::IsMember({"windows", "sql"}));
    app.add_option("-U,--login", login,
                   "SQL login (with --auth sql; implies it when --auth is not given)");
    app.add_option("--password-file", request.passwordFile,
                   "Read the password from the first line of FILE")
        ->option_text("FILE");
    app.add_option("--code-page", codePage,
                   "Narrow into this ANSI code page instead of the system's")
        ->option_text("N");
    app.add_option("--batch", request.batch,
                   "Rows per round trip and transaction, 1 to 1000 (--write rows: 100000; default "
                   "200; 1: one UPDATE per row, as the window)")
        ->check(CLI::Range(std::size_t{1}, std::size_t{100000}))
        ->option_text("N");
    std::string write = "set";
    app.add_option("--write", write,
                   "set: one UPDATE joined to the batch's rows (default); rows: one UPDATE a row, "
                   "the batch in one request")
        ->check(CLI::IsMember({"set", "rows"}));
    app.add_option(
           "--jobs", request.jobs,
           "Split the key's range into N parts converted at the same time, 1 to 64 (default 1)")
        ->check(CLI::Range(1u, 64u))
        ->option_text("N");
    app.add_option("--rows-per-job", request.rowsPerJob,
                   "Start at most one job per N rows of the table (default 10000)")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40))
        ->option_text("N");
    app.add_flag("--no-count", noCount, "Do not count the rows first (no total, no time left)");
    app.add_flag("--dry-run", request.dryRun,
                 "Read and convert every row, write nothing, report what is lost");
    app.add_flag("--in-place", request.inPlace,
                 "Allow the target to be the source column, whose text the bytes then replace");
    app.add_option("--errors", request.errorsFile,
                   "Write every failure to FILE, one JSON object a line")
        ->option_text("FILE");
    app.add_flag("-q,--quiet", request.quiet, "No progress and no summary line on standard error");
    app.add_flag("--json", request.json, "Print the summary as one JSON object on standard output");

    refusePasswordOptions(argc, argv);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return std::nullopt;
    } catch (const CLI::CallForVersion&) {
        out << app.version() << "\n";
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        throw BadRequest(e.what() + std::string(" (see --help)"));
    }

    if (settingsFile) {
        const StoredSettings stored = readStoredSettings(systemPath(*settingsFile));
        auto take = [](std::u16string& into, const std::optional<std::u16string>& value) {
            if (value)
                into = *value;
        };
        take(request.server, stored.server);
        take(request.database, stored.database);
        take(request.table, stored.table);
        take(request.key, stored.key);
        take(request.source, stored.source);
        take(request.target, stored.target);
        take(request.login, stored.login);
        if (stored.authentication)
            request.authentication = *stored.authentication;
    }
    auto take = [](std::u16string& into, const std::optional<std::string>& value) {
        if (value)
            into = systemText(*value);
    };
    take(request.server, server);
    take(request.database, database);
    take(request.table, table);
    take(request.key, key);
    take(request.source, source);
    take(request.target, target);
    take(request.login, login);
    if (auth)
        request.authentication =
            *auth == "sql" ? data::Authentication::Server : data::Authentication::Windows;
    else if (login)
        request.authentication = data::Authentication::Server;
    request.count = !noCount;
    request.setBased = write == "set";
    if (request.setBased && request.batch > kMostRowsSetBased)
        throw BadRequest("--batch " + std::to_string(request.batch) + " is more rows than one " +
                         "set-based UPDATE takes (at most " + std::to_string(kMostRowsSetBased) +
                         "); give a smaller --batch, or --write rows");

    if (codePage) {
        try {
            (void)convert::CodePage::load(*codePage);
        } catch (const std::invalid_argument&) {
            throw BadRequest(
                "--code-page " + std::to_string(*codePage) +
                " is not a code page this program has tables for: 874, 932, 936, 949, 950, "
                "1250 to 1258 or 65001.");
        }
        request.codePage = codePage;
    }
    const struct {
        const char* what;
        const char* option;
        const std::u16string& value;
    } required[] = {{"table", "--table", request.table},
                    {"key column", "--key", request.key},
                    {"source column", "--source", request.source},
                    {"target column", "--target", request.target}};
    for (const auto& r : required)
        if (r.value.empty())
            throw BadRequest(
                std::string("No ") + r.what + " given: name it with " + r.option +
                (settingsFile ? " or in the settings file" : " or take it from --settings FILE"));
    if (const auto refusal =
            run::keyAsTargetRefusal({request.table, request.key, request.source, request.target}))
        throw BadRequest(*refusal);
    return request;
}

} // namespace quillmark::cli
