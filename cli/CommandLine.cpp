#include "CommandLine.h"

#include "StoredSettings.h"
#include "convert/AnsiCodePage.h"
#include "convert/CodePage.h"
#include "run/Columns.h"
#include "text/Utf8.h"

#include <CLI/CLI.hpp>

namespace quillmark::cli {

namespace {

// Rows of one set-based UPDATE: two parameters a row, and a statement takes at most 2,100.
// A statement takes at most 2,100 parameters, the prepared statement's handle among them: two
// a row (key, content), three with the guard (and the source's hash).
constexpr std::size_t kMostRowsSetBased = 1000;
constexpr std::size_t kMostRowsSetBasedGuarded = 699;

const char* const kDescription =
    "Narrows every row's UTF-16 source column to one byte per code unit of the ANSI code page and "
    "writes the bytes into the target column of the row with the same key, as the Quillmark window "
    "does. The password is never an option: it comes from QUILLMARK_PASSWORD, --password-file, or "
    "a prompt on the terminal.\n\nExit status: 0 every row written (with --verify: every target "
    "holds its conversion), 1 a row or a step failed, or a row went or changed during the run "
    "and was not written (with --verify: a target differs), 2 "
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

// CLI11 takes whatever follows an option that needs a value as its value, so that "-S -T" would
// name a server "-T". An option there is refused instead; a value that begins with "-" can still
// be given as --name=value.
void refuseOptionsAsValues(const CLI::App& app, int argc, const char* const* argv) {
    const auto options = app.get_options();
    auto find = [&](std::string_view arg) -> const CLI::Option* {
        if (arg.size() < 2 || arg[0] != '-')
            return nullptr;
        for (const CLI::Option* o : options) {
            if (arg.starts_with("--")) {
                const std::string_view name = arg.substr(2, arg.find('=') - 2);
                for (const auto& l : o->get_lnames())
                    if (l == name)
                        return o;
            } else {
                for (const auto& sn : o->get_snames())
                    if (sn == arg.substr(1, 1))
                        return o;
            }
        }
        return nullptr;
    };
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            return;
        const CLI::Option* option = find(arg);
        const bool valueFollows = option && option->get_items_expected_min() > 0 &&
                                  arg.find('=') == std::string_view::npos &&
                                  (arg.starts_with("--") || arg.size() == 2);
        if (!valueFollows || !find(argv[i + 1]))
            continue;
        throw BadRequest(std::string(arg) + " needs a value, and \"" + argv[i + 1] +
                         "\" is an option (a value that begins with \"-\" is given as " + "--" +
                         option->get_lnames().front() + "=VALUE; see --help)");
    }
}

} // namespace

std::u16string systemText(const std::string& text) {
#ifdef _WIN32
    return convert::systemAnsiCodePage().decode(text);
#else
    return text::fromUtf8(text);
#endif
}

std::string systemBytes(std::u16string_view text) {
#ifdef _WIN32
    return convert::systemAnsiCodePage().encode(text);
#else
    return text::toUtf8(text);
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

run::TableNames tableNames(const RunRequest& request) {
    return {request.table, request.key, request.source, request.target, request.schema};
}

std::string shownTable(const RunRequest& request) {
    const std::string table = "\"" + systemBytes(request.table) + "\"";
    return request.schema.empty() ? table : "\"" + systemBytes(request.schema) + "\"." + table;
}

std::optional<RunRequest> parseCommandLine(int argc, const char* const* argv, std::ostream& out) {
    CLI::App app(kDescription, "quillmark-run");
    // sqlcmd's and bcp's -?; their -h means something else.
    app.set_help_flag("-?,--help", "Print this help and exit");
    app.set_version_flag("--version", std::string("quillmark-run ") + QUILLMARK_VERSION);
    app.get_formatter()->column_width(34);

    std::optional<std::string> server, database, table, schema, key, source, target, login, auth,
        settingsFile;
    RunRequest request;
    std::optional<unsigned> codePage;
    bool noCount = false, trusted = false;
    // The short options are those of sqlcmd and bcp, with their meaning there; the table and the
    // columns have long names only, since -t, -k, -s and -T mean other things in those tools.
    app.add_option("--settings", settingsFile,
                   "Take the fields from a quillmark.txt written by the window")
        ->option_text("FILE");
    app.add_option("-S,--server", server,
                   "Server: host, host\\instance or host,port; empty or . for this machine");
    app.add_option("-d,--database", database, "Database");
    app.add_option("--table", table, "Table (one name: a dot in it is part of the name)");
    app.add_option("--schema", schema, "The table's schema (default: the login's, as a rule dbo)")
        ->option_text("NAME");
    app.add_option("--key", key, "Key column (integer)");
    app.add_option("--source", source, "Source column (UTF-16 text as a large object)");
    app.add_option("--target", target, "Target column");
    auto* authOption =
        app.add_option("--auth", auth,
                       "windows (the driver's trusted connection) or sql (login and password)")
            ->check(CLI::IsMember({"windows", "sql"}));
    app.add_flag("-E,-T", trusted, "Windows authentication, as --auth windows (sqlcmd -E, bcp -T)")
        ->excludes(authOption);
    app.add_option("-U,--login", login,
                   "SQL login (with --auth sql; implies it when --auth is not given)");
    app.add_option("--password-file", request.passwordFile,
                   "Read the password from the first line of FILE")
        ->option_text("FILE");
    app.add_option("-l,--login-timeout", request.session.loginTimeoutSeconds,
                   "Seconds the sign-in may take, 1 to 3600 (default 15)")
        ->check(CLI::Range(1u, 3600u))
        ->option_text("S");
    app.add_option("--lock-timeout", request.session.lockTimeoutMilliseconds,
                   "Milliseconds a statement waits for a row another session has locked, then "
                   "fails (server error 1222); -1 for ever, 0 not at all (default: for ever)")
        ->check(CLI::Range(-1L, 2147483647L))
        ->option_text("MS");
    app.add_flag("--encrypt", request.session.requireEncryption,
                 "Encrypt the whole session, or do not connect");
    app.add_flag("--trust-server-certificate", request.session.trustServerCertificate,
                 "Accept the server's certificate unchecked (Microsoft's drivers; FreeTDS checks "
                 "none unless freetds.conf names a CA file)");
    app.add_option("--code-page", codePage,
                   "Narrow into this ANSI code page instead of the system's")
        ->option_text("N");
    app.add_option("--batch", request.batch,
                   "Rows per round trip and transaction, 1 to 699 (1000 with --no-guard; --write "
                   "rows: 100000; default 200; 1: one UPDATE per row, as the window)")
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
    bool noGuard = false;
    app.add_flag("--no-guard", noGuard,
                 "Write a row by its key alone, also where another session changed its source "
                 "or gave its key to another row since it was read");
    app.add_option("--errors", request.errorsFile,
                   "Write every failure, and every key not written because its row changed or "
                   "went during the run, to FILE, one JSON object a line")
        ->option_text("FILE");
    app.add_option("--report", request.reportFile,
                   "Write every row whose conversion is not exact to FILE (tab-separated values; "
                   "JSON lines with --json)")
        ->option_text("FILE");
    app.add_option("--journal", request.journalFile,
                   "Record in FILE every batch the server committed (rows in key order); run "
                   "again with the same FILE to go on after the last key done")
        ->option_text("FILE");
    app.add_flag("--verify", request.verify,
                 "Write nothing: compare every target with the conversion of its source (exit "
                 "status 1 when one differs)");
    app.add_option("--differences", request.differencesFile,
                   "With --verify: write every row that differs to FILE (key, first differing "
                   "byte, range)")
        ->option_text("FILE");
    app.add_flag("--quiet", request.quiet, "No progress and no summary line on standard error");
    app.add_flag("--json", request.json, "Print the summary as one JSON object on standard output");

    refusePasswordOptions(argc, argv);
    refuseOptionsAsValues(app, argc, argv);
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
    if (schema) {
        request.schema = systemText(*schema);
        if (request.schema.empty())
            throw BadRequest("--schema needs a name (leave it out for the login's default "
                             "schema).");
    }
    if (trusted)
        request.authentication = data::Authentication::Windows;
    else if (auth)
        request.authentication =
            *auth == "sql" ? data::Authentication::Server : data::Authentication::Windows;
    else if (login)
        request.authentication = data::Authentication::Server;
    request.count = !noCount;
    request.setBased = write == "set";
    request.guard = !noGuard;
    const std::size_t mostSetBased = request.guard && !request.dryRun && !request.verify
                                         ? kMostRowsSetBasedGuarded
                                         : kMostRowsSetBased;
    if (request.setBased && request.batch > mostSetBased)
        throw BadRequest("--batch " + std::to_string(request.batch) + " is more rows than one " +
                         "set-based UPDATE takes (at most " + std::to_string(mostSetBased) +
                         (request.guard ? ", 1000 with --no-guard" : "") +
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
    if (request.verify && request.dryRun)
        throw BadRequest("--verify and --dry-run cannot be combined: --verify writes nothing "
                         "either, and compares what --dry-run only converts.");
    if (request.journalFile && (request.verify || request.dryRun))
        throw BadRequest("--journal records the rows written: it cannot be combined with " +
                         std::string(request.verify ? "--verify" : "--dry-run") + ".");
    if (request.differencesFile && !request.verify)
        throw BadRequest("--differences FILE lists the rows --verify finds different: add "
                         "--verify.");
    if (const auto refusal =
            run::keyAsTargetRefusal({request.table, request.key, request.source, request.target}))
        throw BadRequest(*refusal);
    return request;
}

} // namespace quillmark::cli
