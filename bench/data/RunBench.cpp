// What a user gets from a conversion run, next to what the same work costs without the program:
//   - rows per second over 20,000 rows of 100 UTF-16 units on loopback, and over 2,000 rows through
//     a proxy that delays every request by 1 ms: the window hidden, shown (offscreen) and real (on
//     Xvfb with the xcb platform), a bare loop with the run's statements, the fastest bare loop
//     (SELECT on one session, UPDATE on another) and a pyodbc script doing the latter; every
//     row's target is checked after each contender;
//   - the real window against both bare loops over 20,000 rows, on loopback and through the proxy,
//     on both read paths (the server cursor, and a plain result set on a session of its own where
//     the server has no cursors): three rounds, one run of each contender a round, the best run
//     of each; rows per second and the client's CPU time per row;
//   - the client's requests per row of a 20,000-row run, by the stand-in's journal;
//   - 2,000 rows of 20 KB values, each over what a block keeps, on loopback and through the proxy;
//   - one status update in the shown window (offscreen) and in a bare label;
//   - the run's peak memory for 10,000 and 100,000 rows and for one 64 MB value.
//   run_bench                        the benchmarks
//   run_bench --rss ROWS UNITS       one run over such a table; prints the peak RSS in KiB
//   run_bench --window PORT ROWS N   N runs through the shown window on whatever platform the
//                                    environment names, each checked; prints the seconds and the
//                                    CPU seconds of each
#include "BareLoops.h"
#include "BenchTable.h"
#include "DelayProxy.h"
#include "PyodbcUpdate.h"
#include "WindowRun.h"
#include "XServer.h"
#include "ufrmMain.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using quillmark::ui::TfrmMain;

extern char** environ;

namespace {

constexpr long kRows = 20000;
constexpr long kProxyRows = 2000;
constexpr long kUnits = 100; // 200 bytes a source value
constexpr std::chrono::microseconds kProxyDelay{1000};

using Clock = std::chrono::steady_clock;

// The window filled in for the bench table, as a user leaves it between runs.
void fillIn(TfrmMain& form, std::uint16_t port) {
    form.edtServer->setText(QStringLiteral("127.0.0.1,%1").arg(port));
    form.edtDB->setText(kBenchDatabase);
    form.rbAuthSQL->setChecked(true);
    form.edtLogin->setText(kBenchLogin);
    form.edtPW->setText(kBenchLogin);
    form.edtTable->setText("t");
    form.edtColKey->setText("id");
    form.edtColSource->setText("src");
    form.edtColTarget->setText("dst");
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds (user and system) of the process or of the calling thread so far.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs a program and returns what it printed; throws unless it ends well.
std::string outputOf(const std::string& path, std::vector<std::string> args,
                     const std::map<std::string, std::string>& env = {}) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (!env.count(entry.substr(0, entry.find('='))))
            envText.push_back(entry);
    }
    for (const auto& [name, value] : env)
        envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : envText)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; rc == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    if (rc == 0)
        waitpid(pid, &status, 0);
    if (rc != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty())
        throw std::runtime_error(path + " failed: " + text);
    return text;
}

BenchTable& sharedTable(long rows) {
    static std::map<long, std::unique_ptr<BenchTable>> tables;
    auto& table = tables[rows];
    if (!table)
        table = std::make_unique<BenchTable>(rows, kUnits);
    return *table;
}

DelayProxy& sharedProxy(const BenchTable& table) {
    static std::map<std::uint16_t, std::unique_ptr<DelayProxy>> proxies;
    auto& proxy = proxies[table.port()];
    if (!proxy)
        proxy = std::make_unique<DelayProxy>(table.port(), kProxyDelay);
    return *proxy;
}

enum Contender {
    HiddenWindow,
    ShownWindow,
    RealWindow,
    BareSameStatements,
    BareTwoSessions,
    PyodbcScript
};
const char* const kContenders[] = {"hidden_window",          "shown_window_offscreen",
                                   "real_window_xcb",        "bare_loop_same_statements",
                                   "bare_loop_two_sessions", "pyodbc_two_sessions"};

// Why a contender cannot run here, or empty.
std::string missingFor(Contender contender) {
    if (contender == RealWindow && XServer::shared() == nullptr)
        return XServer::why();
    if (contender == PyodbcScript)
        return pyodbcMissing();
    return {};
}

struct Timed {
    double seconds = 0;
    double cpuSeconds = 0; // the client's: the whole window process, or the bare loop's thread
};

// Runs of the real window, in a process of its own on the virtual X server. Each clears and
// checks the targets itself.
std::vector<Timed> realWindowRuns(std::uint16_t port, long rows, long runs) {
    std::istringstream out(
        outputOf("/proc/self/exe",
                 {"--window", std::to_string(port), std::to_string(rows), std::to_string(runs)},
                 {{"DISPLAY", XServer::shared()->display()}, {"QT_QPA_PLATFORM", "xcb"}}));
    std::vector<Timed> timed;
    for (Timed t; out >> t.seconds >> t.cpuSeconds;)
        timed.push_back(t);
    if (static_cast<long>(timed.size()) != runs)
        throw std::runtime_error("the real window's runs did not all end");
    return timed;
}

// One conversion of the whole table by `contender` through `port`; returns its seconds, checks
// the count it reports.
double convertOnce(Contender contender, std::uint16_t port, long rows) {
    const QString done = QStringLiteral("Processed %1 items...").arg(rows);
    switch (contender) {
    case HiddenWindow:
    case ShownWindow: {
        // The window as a user has it, each run connecting afresh as the bare loops do.
        TfrmMain form;
        if (contender == ShownWindow)
            form.show(); // first, as showing applies the stored settings
        fillIn(form, port);
        const auto start = Clock::now();
        const QString status = bench::runThroughWindow(form);
        const double seconds = secondsSince(start);
        if (status != done)
            throw std::runtime_error("unexpected status: " + status.toStdString());
        return seconds;
    }
    case RealWindow:
        return realWindowRuns(port, rows, 1).front().seconds;
    case BareSameStatements:
    case BareTwoSessions: {
        const auto start = Clock::now();
        const long written = contender == BareSameStatements ? bareLoopSameStatements(port)
                                                             : bareLoopTwoSessions(port);
        const double seconds = secondsSince(start);
        if (written != rows)
            throw std::runtime_error("the bare loop missed rows");
        return seconds;
    }
    case PyodbcScript:
        return pyodbcUpdate("loop", port, rows);
    }
    return 0;
}

void measure(benchmark::State& state, const BenchTable& table, std::uint16_t port) {
    const auto contender = static_cast<Contender>(state.range(0));
    state.SetLabel(kContenders[contender]);
    if (const std::string missing = missingFor(contender); !missing.empty()) {
        state.SkipWithError(("skipped: " + missing).c_str());
        return;
    }
    try {
        if (contender == RealWindow) {
            const std::vector<Timed> runs =
                realWindowRuns(port, table.rows(), state.max_iterations);
            std::size_t run = 0;
            for (auto _ : state)
                state.SetIterationTime(runs[run++].seconds);
            state.counters["rows_per_second"] =
                benchmark::Counter(static_cast<double>(table.rows() * state.iterations()),
                                   benchmark::Counter::kIsRate);
            return;
        }
        for (auto _ : state) {
            state.PauseTiming();
            clearTargets(table.port());
            state.ResumeTiming();
            state.SetIterationTime(convertOnce(contender, port, table.rows()));
            state.PauseTiming();
            checkTargets(table.port(), table.rows());
            state.ResumeTiming();
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.counters["rows_per_second"] = benchmark::Counter(
        static_cast<double>(table.rows() * state.iterations()), benchmark::Counter::kIsRate);
}

// One benchmark a contender, each timed by its own clock.
void everyContender(benchmark::internal::Benchmark* b) {
    b->ArgName("contender")
        ->DenseRange(HiddenWindow, PyodbcScript)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void BM_Loopback(benchmark::State& state) {
    const BenchTable& table = sharedTable(kRows);
    measure(state, table, table.port());
    state.counters["round_trip_ms"] = roundTripMs(table.port());
}
BENCHMARK(BM_Loopback)->Apply(everyContender)->Iterations(3);

void BM_Proxy1ms(benchmark::State& state) {
    const BenchTable& table = sharedTable(kProxyRows);
    const DelayProxy& proxy = sharedProxy(table);
    measure(state, table, proxy.port());
    // What the proxy really gives: the timer's wake-up comes on top of the delay asked for.
    state.counters["round_trip_ms"] = roundTripMs(proxy.port());
}
BENCHMARK(BM_Proxy1ms)->Apply(everyContender)->Iterations(1);

// The real window against the two bare loops, round after round so that the machine's moods
// fall on all three alike; the best run of each.
void BM_WindowAgainstBareLoops(benchmark::State& state) {
    const bool proxied = state.range(0) != 0;
    const bool serverCursor = state.range(1) == 0;
    state.SetLabel(std::string(proxied ? "1 ms proxy" : "loopback") +
                   (serverCursor ? ", server cursor" : ", two sessions (no cursors)"));
    if (XServer::shared() == nullptr) {
        state.SkipWithError(("skipped: " + XServer::why()).c_str());
        return;
    }
    const BenchTable& table = sharedTable(kRows);
    const std::uint16_t port = proxied ? sharedProxy(table).port() : table.port();
    constexpr int kRounds = 3;
    const char* const names[] = {"window", "bare_two_sessions", "bare_same_statements"};
    std::vector<Timed> best(3, Timed{1e300, 0});
    try {
        table.setServerCursors(serverCursor);
        for (auto _ : state) {
            for (int round = 0; round < kRounds; ++round) {
                for (int contender = 0; contender < 3; ++contender) {
                    Timed run;
                    if (contender == 0) {
                        run = realWindowRuns(port, table.rows(), 1).front();
                    } else {
                        clearTargets(table.port());
                        const double cpuBefore = cpuSeconds(RUSAGE_THREAD);
                        const auto start = Clock::now();
                        const long written = contender == 1
                                                 ? bareLoopTwoSessions(port)
                                                 : bareLoopSameStatements(port, serverCursor);
                        run.seconds = secondsSince(start);
                        run.cpuSeconds = cpuSeconds(RUSAGE_THREAD) - cpuBefore;
                        if (written != table.rows())
                            throw std::runtime_error("the bare loop missed rows");
                        checkTargets(table.port(), table.rows());
                    }
                    if (run.seconds < best[contender].seconds)
                        best[contender] = run;
                }
            }
        }
        table.setServerCursors(true);
    } catch (const std::exception& e) {
        table.setServerCursors(true);
        state.SkipWithError(e.what());
        return;
    }
    const double rows = static_cast<double>(table.rows());
    for (int contender = 0; contender < 3; ++contender) {
        const std::string name = names[contender];
        state.counters[name + "_rows_per_s"] = rows / best[contender].seconds;
        state.counters[name + "_cpu_us_per_row"] = best[contender].cpuSeconds * 1e6 / rows;
    }
    state.counters["window_of_bare_two"] = best[1].seconds / best[0].seconds;
    state.counters["window_of_bare_same"] = best[2].seconds / best[0].seconds;
    state.counters["window_cpu_of_bare_two"] = best[0].cpuSeconds / best[1].cpuSeconds;
}
BENCHMARK(BM_WindowAgainstBareLoops)
    ->ArgNames({"proxy", "no_cursors"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The client's requests of one run through the window, by the server's journal, per row.
void BM_RequestsPerRow(benchmark::State& state) {
    BenchTable table(kRows, state.range(0));
    double perRow = 0;
    for (auto _ : state) {
        TfrmMain form;
        fillIn(form, table.port());
        const long before = table.requests();
        bench::runThroughWindow(form);
        perRow = static_cast<double>(table.requests() - before) / kRows;
    }
    state.counters["requests_per_row"] = perRow;
    state.counters["source_bytes"] = static_cast<double>(state.range(0) * 2);
}
BENCHMARK(BM_RequestsPerRow)
    ->ArgName("units")
    ->Arg(kUnits)
    ->Arg(4096)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Values over what a block keeps of them (20 KB each): every row is fetched again on its own, on
// loopback and through the proxy; with the window hidden.
void BM_LongValues(benchmark::State& state) {
    static BenchTable table(2000, 10000);
    const bool proxied = state.range(0) != 0;
    const std::uint16_t port = proxied ? sharedProxy(table).port() : table.port();
    double perRow = 0;
    try {
        for (auto _ : state) {
            state.PauseTiming();
            clearTargets(table.port());
            const long before = table.requests();
            state.ResumeTiming();
            state.SetIterationTime(convertOnce(HiddenWindow, port, table.rows()));
            state.PauseTiming();
            perRow =
                static_cast<double>(table.requests() - before) / static_cast<double>(table.rows());
            checkTargets(table.port(), table.rows());
            state.ResumeTiming();
        }
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.SetLabel(proxied ? "through the 1 ms proxy" : "loopback");
    state.counters["rows_per_second"] = benchmark::Counter(
        static_cast<double>(table.rows() * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["requests_per_row"] = perRow;
}
BENCHMARK(BM_LongValues)
    ->ArgName("proxy")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What the run does for the window after each row when it paints, without the database: the new
// count and one pass of message processing, in the shown window and in a bare label shown alone.
void BM_StatusUpdate(benchmark::State& state) {
    TfrmMain form;
    QLabel bare(QStringLiteral("..."));
    QLabel* label = state.range(0) ? form.lblStatus : &bare;
    label->window()->show();
    QCoreApplication::processEvents();
    int count = 0;
    for (auto _ : state) {
        label->setText(QStringLiteral("Processed %1 items...").arg(++count));
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_StatusUpdate)->ArgName("window")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// One pass of message processing with nothing pending: what every row costs the window at least.
void BM_ProcessEventsIdle(benchmark::State& state) {
    TfrmMain form;
    form.show();
    QCoreApplication::processEvents();
    for (auto _ : state)
        QCoreApplication::processEvents();
}
BENCHMARK(BM_ProcessEventsIdle)->Unit(benchmark::kMicrosecond);

long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_PeakRss(benchmark::State& state) {
    long kib = 0;
    for (auto _ : state)
        kib = std::stol(outputOf("/proc/self/exe", {"--rss", std::to_string(state.range(0)),
                                                    std::to_string(state.range(1))}));
    state.counters["peak_rss_MiB"] = static_cast<double>(kib) / 1024.0;
    state.counters["value_MiB"] = static_cast<double>(state.range(1)) * 2 / (1024.0 * 1024.0);
}
BENCHMARK(BM_PeakRss)
    ->Args({10000, kUnits})
    ->Args({100000, kUnits})
    ->Args({1, 32L * 1024 * 1024}) // one 64 MiB value
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The windows read and write a settings file: one of the bench's own, not the user's.
    char config[] = "/tmp/run_bench.XXXXXX";
    if (getenv("RUN_BENCH_CONFIG") == nullptr && mkdtemp(config) != nullptr) {
        setenv("RUN_BENCH_CONFIG", config, 1);
        setenv("XDG_CONFIG_HOME", config, 1);
    }
    QApplication app(argc, argv);
    try {
        if (argc == 4 && std::strcmp(argv[1], "--rss") == 0) {
            BenchTable table(std::stol(argv[2]), std::stol(argv[3]));
            TfrmMain form;
            fillIn(form, table.port());
            bench::runThroughWindow(form);
            std::cout << peakRssKiB() << std::endl;
            return 0;
        }
        if (argc == 5 && std::strcmp(argv[1], "--window") == 0) {
            const auto port = static_cast<std::uint16_t>(std::stoi(argv[2]));
            const long rows = std::stol(argv[3]);
            // Runs one after another in one process, each in a window of its own, as the other
            // contenders do.
            for (int run = std::stoi(argv[4]); run > 0; --run) {
                clearTargets(port);
                TfrmMain form;
                form.show();
                fillIn(form, port);
                // Mapped and painted, as the user sees it before pressing Start.
                for (const auto until = Clock::now() + std::chrono::milliseconds(300);
                     Clock::now() < until;)
                    QCoreApplication::processEvents();
                const double cpuBefore = cpuSeconds(RUSAGE_SELF);
                const auto start = Clock::now();
                const QString status = bench::runThroughWindow(form);
                const double seconds = secondsSince(start);
                const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
                if (status != QStringLiteral("Processed %1 items...").arg(rows))
                    throw std::runtime_error("unexpected status: " + status.toStdString());
                checkTargets(port, rows);
                std::cout << seconds << ' ' << cpu << std::endl;
            }
            return 0;
        }
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
