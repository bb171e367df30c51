// quillmark-run over a table of 20,000 rows of 100 code units, on loopback and through bench/data's
// proxy that adds 1 ms to every round trip, with batches of 1 to 1000 rows and 1 to 8 key ranges at
// once; beside bench/data's fastest bare ODBC loop (one UPDATE per round trip) and a pyodbc
// executemany. Every target is cleared before and checked after each contender. Also the stand-in's
// request messages per row and the command's peak memory for 10,000 and 100,000 rows.
// BM_CommandWrite: --write set at batches of 25 to 1000 and --write rows at 100 and 1000, one and
// four jobs, with the stand-in's cost switch off and at standin::engineLikeCosts(), beside
// BM_Ceiling, one set-based UPDATE ... FROM another table of the same bytes on the same server.
// BM_Journal: the same run without and with --journal, at batches of 100 and 1000, paired.
// With QUILLMARK_RUN_BEFORE naming another build of the command, BM_CommandBefore runs that one
// (without --write) the same ways, for a before and after.
//   command_bench [--benchmark_filter=Write|Ceiling|Before|Journal|Verify]
#include "BareLoops.h"
#include "BenchTable.h"
#include "DelayProxy.h"
#include "OdbcClient.h"
#include "PyodbcUpdate.h"
#include "convert/AnsiCodePage.h"
#include "convert/NarrowText.h"
#include "standin/TestServer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace odbc = testsupport::odbc;

constexpr long kRows = 20000;
constexpr long kUnits = 100;

BenchTable& table20k() {
    static BenchTable table(kRows, kUnits);
    return table;
}

// The port to reach the table on: the server's own, or a proxy's that adds `delayUs` to every
// round trip.
std::uint16_t PortFor(const BenchTable& table, long delayUs) {
    static std::unique_ptr<DelayProxy> proxy;
    if (delayUs == 0)
        return table.port();
    if (!proxy)
        proxy = std::make_unique<DelayProxy>(table.port(), std::chrono::microseconds(delayUs));
    return proxy->port();
}

struct CommandResult {
    int status = -1;
    long peakKiB = 0;
};

// One run of the command in a process of its own, as a user starts it.
CommandResult runCommand(std::uint16_t port, const std::string& database, const std::string& login,
                         const std::string& password, long batch, long jobs,
                         const std::vector<std::string>& more = {},
                         const std::string& program = QUILLMARK_RUN) {
    std::vector<std::string> args = {program,
                                     "--server",
                                     "127.0.0.1," + std::to_string(port),
                                     "--database",
                                     database,
                                     "--login",
                                     login,
                                     "--table",
                                     "t",
                                     "--key",
                                     "id",
                                     "--source",
                                     "src",
                                     "--target",
                                     "dst",
                                     "--code-page",
                                     "1252",
                                     "--batch",
                                     std::to_string(batch),
                                     "--jobs",
                                     std::to_string(jobs),
                                     "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore = {"QUILLMARK_PASSWORD=" + password};
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + program);
    // The child's own high-water mark, sampled while it runs: its rusage would also count this
    // process's memory, which the child's address space held until it ran the command.
    int raw = 0;
    long peak = 0;
    while (waitpid(pid, &raw, WNOHANG) == 0) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmHWM:", 0) == 0)
                peak = std::max(peak, std::stol(line.substr(6)));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, peak};
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times `convert` over the whole table through `port`, the targets cleared before and checked
// after.
template <class Convert>
void measure(benchmark::State& state, const BenchTable& table, std::uint16_t port,
             Convert convert) {
    try {
        for (auto _ : state) {
            clearTargets(table.port());
            state.SetIterationTime(convert());
            checkTargets(table.port(), table.rows());
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["rows_per_second"] = benchmark::Counter(
        static_cast<double>(table.rows() * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["round_trip_ms"] = roundTripMs(port);
}

void BM_Command(benchmark::State& state) {
    const BenchTable& table = table20k();
    const std::uint16_t port = PortFor(table, state.range(0));
    long peak = 0;
    measure(state, table, port, [&] {
        const auto start = Clock::now();
        const CommandResult r = runCommand(port, kBenchDatabase, kBenchLogin, kBenchLogin,
                                           state.range(1), state.range(2));
        const double seconds = secondsSince(start);
        if (r.status != 0)
            throw std::runtime_error("exit status " + std::to_string(r.status));
        peak = std::max(peak, r.peakKiB);
        return seconds;
    });
    state.counters["peak_KiB"] = static_cast<double>(peak);
}
BENCHMARK(BM_Command)
    ->ArgNames({"delay_us", "batch", "jobs"})
    ->ArgsProduct({{0, 1000}, {1, 10, 100, 1000}, {1}})
    ->ArgsProduct({{0, 1000}, {100}, {2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// --verify over the written table: key, source and target read, every target compared, nothing
// written (exit status 0 only when every target holds its conversion). Against BM_Command's batch
// 100 at the same jobs.
void BM_Verify(benchmark::State& state) {
    const BenchTable& table = table20k();
    const std::uint16_t port = PortFor(table, state.range(0));
    try {
        clearTargets(table.port());
        if (runCommand(table.port(), kBenchDatabase, kBenchLogin, kBenchLogin, 100, 1).status != 0)
            throw std::runtime_error("the run before the verify failed");
        checkTargets(table.port(), table.rows());
        for (auto _ : state) {
            const auto start = Clock::now();
            const CommandResult r = runCommand(port, kBenchDatabase, kBenchLogin, kBenchLogin, 100,
                                               state.range(1), {"--verify"});
            state.SetIterationTime(secondsSince(start));
            if (r.status != 0)
                throw std::runtime_error("--verify ended with " + std::to_string(r.status));
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["rows_per_second"] = benchmark::Counter(
        static_cast<double>(table.rows() * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["round_trip_ms"] = roundTripMs(port);
}
BENCHMARK(BM_Verify)
    ->ArgNames({"delay_us", "jobs"})
    ->ArgsProduct({{0, 1000}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// The journal's cost: the same run without and with --journal (a file rewritten by rename after
// every batch the server confirmed, and the rows read in key order), one after the other in each
// iteration so that a machine's load drifting falls on both; the journal removed before each run so
// that every run writes the whole table. The time is the run with the journal; journal_cost_percent
// compares it with the run without.
void BM_Journal(benchmark::State& state) {
    const BenchTable& table = table20k();
    const std::uint16_t port = PortFor(table, state.range(0));
    // In a folder of its own: each write looks through the folder for what a killed one left.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("command_bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string journal = (folder / "run.journal").string();
    double plain = 0, journalled = 0;
    auto timed = [&](const std::vector<std::string>& more) {
        clearTargets(table.port());
        const auto start = Clock::now();
        const CommandResult r = runCommand(port, kBenchDatabase, kBenchLogin, kBenchLogin,
                                           state.range(1), state.range(2), more);
        const double seconds = secondsSince(start);
        if (r.status != 0)
            throw std::runtime_error("exit status " + std::to_string(r.status));
        checkTargets(table.port(), table.rows());
        return seconds;
    };
    try {
        for (auto _ : state) {
            plain += timed({});
            std::filesystem::remove(journal);
            const double seconds = timed({"--journal", journal});
            journalled += seconds;
            state.SetIterationTime(seconds);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
    std::filesystem::remove_all(folder);
    const auto n = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = plain / n * 1000;
    state.counters["journal_ms"] = journalled / n * 1000;
    state.counters["journal_cost_percent"] = (journalled / plain - 1) * 100;
    state.counters["rows_per_second"] =
        benchmark::Counter(static_cast<double>(table.rows()) * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Journal)
    ->ArgNames({"delay_us", "batch", "jobs"})
    ->ArgsProduct({{0, 1000}, {100, 1000}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

// The command by form of the batch (0: --write rows, 1: --write set), batch, jobs (as many as
// asked: --rows-per-job 1) and the stand-in's costs (0 off, 1 engine-like).
void commandWrite(benchmark::State& state, const std::string& program, bool withWrite) {
    const BenchTable& table = table20k();
    const std::uint16_t port = PortFor(table, state.range(0));
    table.setEngineLikeCosts(state.range(4) != 0);
    std::vector<std::string> more;
    if (withWrite)
        more = {"--write", state.range(1) != 0 ? "set" : "rows", "--rows-per-job", "1"};
    // A set-based UPDATE of more rows than the guard's three parameters a row allow goes without.
    if (withWrite && state.range(1) != 0 && state.range(2) > 699)
        more.emplace_back("--no-guard");
    long peak = 0;
    measure(state, table, port, [&] {
        const auto start = Clock::now();
        const CommandResult r = runCommand(port, kBenchDatabase, kBenchLogin, kBenchLogin,
                                           state.range(2), state.range(3), more, program);
        const double seconds = secondsSince(start);
        if (r.status != 0)
            throw std::runtime_error("exit status " + std::to_string(r.status));
        peak = std::max(peak, r.peakKiB);
        return seconds;
    });
    table.setEngineLikeCosts(false);
    state.counters["peak_KiB"] = static_cast<double>(peak);
}

void BM_CommandWrite(benchmark::State& state) {
    commandWrite(state, QUILLMARK_RUN, true);
}
BENCHMARK(BM_CommandWrite)
    ->ArgNames({"delay_us", "set", "batch", "jobs", "costs"})
    ->ArgsProduct({{0, 1000}, {1}, {25, 50, 100, 150, 200, 500, 1000}, {1, 4}, {0, 1}})
    ->ArgsProduct({{0, 1000}, {0}, {100, 1000}, {1, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

void BM_CommandBefore(benchmark::State& state) {
    const char* before = std::getenv("QUILLMARK_RUN_BEFORE");
    if (before == nullptr) {
        state.SkipWithError("skipped: QUILLMARK_RUN_BEFORE names no other build of the command");
        return;
    }
    commandWrite(state, before, false);
}
BENCHMARK(BM_CommandBefore)
    ->ArgNames({"delay_us", "set", "batch", "jobs", "costs"})
    ->ArgsProduct({{0, 1000}, {0}, {100, 1000}, {1, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// The server's own rate: the same bytes, narrowed beforehand into table p, written by one
// set-based UPDATE ... FROM p, timed the same way (with the costs off and on).
void BM_Ceiling(benchmark::State& state) {
    const BenchTable& table = table20k();
    const std::uint16_t port = PortFor(table, state.range(0));
    {
        odbc::Connection c(benchConnectionString(table.port()));
        c.exec("SET TEXTSIZE 2147483647");
        c.exec("DROP TABLE IF EXISTS p");
        c.exec("CREATE TABLE p (id int PRIMARY KEY, b varbinary(max) NULL)");
        const auto rows = c.query("SELECT id, src FROM t");
        const auto& codePage = quillmark::convert::systemAnsiCodePage();
        quillmark::text::ByteBuffer output;
        static const char* const hex = "0123456789ABCDEF";
        std::string insert;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const quillmark::text::ByteBuffer source(std::span(
                reinterpret_cast<const std::uint8_t*>(rows[i][1]->data()), rows[i][1]->size()));
            quillmark::convert::NarrowText(source, output, codePage);
            std::string bytes = "0x";
            for (std::size_t k = 0; k < output.size(); ++k) {
                bytes += hex[output.data()[k] >> 4];
                bytes += hex[output.data()[k] & 15];
            }
            insert += (insert.empty() ? "INSERT INTO p (id, b) VALUES (" : ", (") +
                      std::to_string(*reinterpret_cast<const int*>(rows[i][0]->data())) + ", " +
                      bytes + ")";
            if (i % 100 == 99 || i + 1 == rows.size()) {
                c.exec(insert);
                insert.clear();
            }
        }
    }
    table.setEngineLikeCosts(state.range(1) != 0);
    measure(state, table, port, [&] {
        odbc::Connection c(benchConnectionString(port));
        const auto start = Clock::now();
        c.exec("UPDATE t SET t.[dst] = p.[b] FROM [t] AS t JOIN [p] AS p ON t.[id] = p.[id]");
        return secondsSince(start);
    });
    table.setEngineLikeCosts(false);
}
BENCHMARK(BM_Ceiling)
    ->ArgNames({"delay_us", "costs"})
    ->ArgsProduct({{0, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// The contenders beside the command, each run once on loopback and once at 1 ms a round trip.
void onLoopbackAndAt1Ms(benchmark::internal::Benchmark* b) {
    b->ArgName("delay_us")
        ->Arg(0)
        ->Arg(1000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseManualTime();
}

// One UPDATE per round trip: bench/data's fastest bare loop (a plain result set on one session, the
// prepared UPDATE on another).
void BM_BareLoop(benchmark::State& state) {
    const BenchTable& table = table20k();
    const std::uint16_t port = PortFor(table, state.range(0));
    measure(state, table, port, [&] {
        const auto start = Clock::now();
        if (bareLoopTwoSessions(port) != table.rows())
            throw std::runtime_error("the bare loop missed rows");
        return secondsSince(start);
    });
}
BENCHMARK(BM_BareLoop)->Apply(onLoopbackAndAt1Ms);

// pyodbc's executemany, without fast_executemany (which crashes FreeTDS 1.3.17); skipped without
// python3-pyodbc. The time is the script's own, from its SELECT to its last UPDATE.
void BM_PyodbcExecutemany(benchmark::State& state) {
    if (const std::string missing = pyodbcMissing(); !missing.empty()) {
        state.SkipWithError(("skipped: " + missing).c_str());
        return;
    }
    const BenchTable& table = table20k();
    const std::uint16_t port = PortFor(table, state.range(0));
    measure(state, table, port, [&] { return pyodbcUpdate("executemany", port, table.rows()); });
}
BENCHMARK(BM_PyodbcExecutemany)->Apply(onLoopbackAndAt1Ms);

// Request messages the stand-in receives per row written (and the procedure calls they carry),
// counted in a server of this process.
void BM_RequestsPerRow(benchmark::State& state) {
    constexpr int kSmall = 2000;
    standin::TestServer db;
    odbc::Connection seed(db.connectionString());
    seed.exec(
        "CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    for (int first = 1; first <= kSmall; first += 100) {
        std::string insert = "INSERT INTO t (id, src) VALUES ";
        for (int id = first; id < first + 100; ++id)
            insert += (id > first ? ", (" : "(") + std::to_string(id) + ", N'some text')";
        seed.exec(insert);
    }
    double perRow = 0, callsPerRow = 0;
    for (auto _ : state) {
        const auto before = db.server().requestMessages();
        const auto callsBefore = db.server().requests().size();
        const CommandResult r =
            runCommand(db.port(), standin::TestServer::kDatabase, standin::TestServer::kLogin,
                       standin::TestServer::kPassword, state.range(0), 1);
        if (r.status != 0)
            state.SkipWithError("the command failed");
        perRow = static_cast<double>(db.server().requestMessages() - before) / kSmall;
        callsPerRow = static_cast<double>(db.server().requests().size() - callsBefore) / kSmall;
    }
    state.counters["requests_per_row"] = perRow;
    state.counters["calls_per_row"] = callsPerRow;
}
BENCHMARK(BM_RequestsPerRow)
    ->ArgName("batch")
    ->Arg(1)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// What the guard costs: the same run with and without --no-guard, interleaved, three rounds each,
// the best of each round kept; rows of 100 code units (the 20,000-row table) or of 1 MB (a table
// of 40 rows, each value written on its own and read again by its key), one row a round trip (the
// window's shape) or 100 set-based.
void BM_GuardCost(benchmark::State& state) {
    const long delayUs = state.range(0);
    const long batch = state.range(1);
    const bool large = state.range(2) != 0;
    static BenchTable largeTable(40, 512 * 1024);
    const BenchTable& table = large ? largeTable : table20k();
    static std::map<std::uint16_t, std::unique_ptr<DelayProxy>> proxies;
    std::uint16_t port = table.port();
    if (delayUs > 0) {
        auto& proxy = proxies[table.port()];
        if (!proxy)
            proxy = std::make_unique<DelayProxy>(table.port(), std::chrono::microseconds(delayUs));
        port = proxy->port();
    }
    double best[2] = {0, 0}; // rows/s without, with the guard
    try {
        for (auto _ : state) {
            for (int round = 0; round < 3; ++round) {
                for (const int guarded : {0, 1}) {
                    clearTargets(table.port());
                    std::vector<std::string> more;
                    if (!guarded)
                        more.emplace_back("--no-guard");
                    const auto start = Clock::now();
                    const CommandResult r =
                        runCommand(port, kBenchDatabase, kBenchLogin, kBenchLogin, batch, 1, more);
                    const double seconds = secondsSince(start);
                    if (r.status != 0)
                        throw std::runtime_error("exit status " + std::to_string(r.status));
                    checkTargets(table.port(), table.rows());
                    best[guarded] =
                        std::max(best[guarded], static_cast<double>(table.rows()) / seconds);
                }
            }
            state.SetIterationTime(static_cast<double>(table.rows()) / best[1]);
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["rows_per_second_unguarded"] = best[0];
    state.counters["rows_per_second_guarded"] = best[1];
    state.counters["cost_percent"] = 100.0 * (1.0 - best[1] / best[0]);
    state.counters["round_trip_ms"] = roundTripMs(port);
}
BENCHMARK(BM_GuardCost)
    ->ArgNames({"delay_us", "batch", "mb"})
    ->ArgsProduct({{0, 1000}, {1, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// The command's peak memory does not grow with the table.
void BM_PeakMemory(benchmark::State& state) {
    BenchTable table(state.range(0), kUnits);
    long peak = 0;
    for (auto _ : state) {
        const CommandResult r =
            runCommand(table.port(), kBenchDatabase, kBenchLogin, kBenchLogin, 100, 1);
        if (r.status != 0)
            state.SkipWithError("the command failed");
        peak = r.peakKiB;
    }
    state.counters["peak_KiB"] = static_cast<double>(peak);
}
BENCHMARK(BM_PeakMemory)
    ->ArgName("rows")
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
