// quillmark-run over a table of 20,000 rows of 100 code units, on loopback and through a relay that
// adds 1 ms to every round trip, with batches of 1 to 1000 rows and 1 to 8 key ranges at once;
// beside a bare ODBC loop that sends one UPDATE per round trip. Also the stand-in's request
// messages per row and the command's peak memory for 10,000 and 100,000 rows.
//   command_bench
#include "BenchTable.h"
#include "DelayProxy.h"
#include "convert/ByteBuffer.h"
#include "convert/CodePage.h"
#include "convert/NarrowText.h"
#include "standin/Odbc.h"
#include "standin/TestServer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sql.h>
#include <sqlext.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace odbc = standin::odbc;

constexpr long kRows = 20000;
constexpr long kUnits = 100;

BenchTable& Table20k() {
    static BenchTable table(kRows, kUnits);
    return table;
}

// The port to reach the table on: the server's own, or a relay's that adds `roundTripUs`.
std::uint16_t PortFor(const BenchTable& table, long roundTripUs) {
    static std::unique_ptr<DelayProxy> proxy;
    if (roundTripUs == 0)
        return table.port();
    if (!proxy)
        proxy = std::make_unique<DelayProxy>(table.port(), std::chrono::microseconds(roundTripUs));
    return proxy->port();
}

struct CommandResult {
    int status = -1;
    long peakKiB = 0;
};

// One run of the command in a process of its own, as a user starts it.
CommandResult RunCommand(std::uint16_t port, const std::string& database, const std::string& login,
                         const std::string& password, long batch, long jobs) {
    std::vector<std::string> args = {QUILLMARK_RUN,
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
    if (posix_spawn(&pid, QUILLMARK_RUN, nullptr, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " QUILLMARK_RUN);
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

void BM_Command(benchmark::State& state) {
    const BenchTable& table = Table20k();
    const std::uint16_t port = PortFor(table, state.range(0));
    long peak = 0;
    for (auto _ : state) {
        const CommandResult r = RunCommand(port, kBenchDatabase, kBenchLogin, kBenchLogin,
                                           state.range(1), state.range(2));
        if (r.status != 0)
            state.SkipWithError(("exit status " + std::to_string(r.status)).c_str());
        peak = std::max(peak, r.peakKiB);
    }
    state.counters["rows_per_second"] = benchmark::Counter(
        static_cast<double>(kRows * state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_KiB"] = static_cast<double>(peak);
}
BENCHMARK(BM_Command)
    ->ArgNames({"rtt_us", "batch", "jobs"})
    ->ArgsProduct({{0, 1000}, {1, 10, 100, 1000}, {1}})
    ->ArgsProduct({{0, 1000}, {100}, {2, 4, 8}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// One UPDATE per round trip, straight on ODBC: the rows read first in one plain result set (so the
// reading costs next to no round trips), then each written with its own execution of the prepared
// UPDATE.
long BareLoop(std::uint16_t port) {
    odbc::Connection connection(BenchConnectionString(port));
    connection.exec("SET TEXTSIZE 2147483647");
    std::vector<std::pair<SQLINTEGER, quillmark::ByteBuffer>> rows;
    for (auto& row : connection.query("SELECT [id], [src] FROM [t]")) {
        if (!row[1])
            continue;
        quillmark::ByteBuffer source(
            std::span(reinterpret_cast<const std::uint8_t*>(row[1]->data()), row[1]->size()));
        rows.emplace_back(*reinterpret_cast<const SQLINTEGER*>(row[0]->data()), std::move(source));
    }
    odbc::Statement update(connection);
    char text[] = "UPDATE [t] SET [dst] = ? WHERE [id] = ?";
    update.check(SQLPrepare(update.handle(), reinterpret_cast<SQLCHAR*>(text), SQL_NTS));
    const quillmark::CodePage codePage = quillmark::CodePage::load(1252);
    std::vector<std::uint8_t> content(65536);
    SQLLEN contentLength = 0;
    SQLINTEGER key = 0;
    update.check(SQLBindParameter(update.handle(), 1, SQL_PARAM_INPUT, SQL_C_BINARY,
                                  SQL_LONGVARBINARY, 0x7FFFFFFF, 0, content.data(),
                                  static_cast<SQLLEN>(content.size()), &contentLength));
    update.check(SQLBindParameter(update.handle(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0,
                                  0, &key, 0, nullptr));
    quillmark::ByteBuffer output;
    long count = 0;
    for (auto& [id, source] : rows) {
        quillmark::NarrowText(source, output, codePage);
        std::copy(output.data(), output.data() + output.size(), content.begin());
        contentLength = output.size() ? static_cast<SQLLEN>(output.size()) : SQL_NULL_DATA;
        key = id;
        SQLRETURN ret = SQLExecute(update.handle());
        for (; ret != SQL_NO_DATA; ret = SQLMoreResults(update.handle()))
            update.check(ret);
        ++count;
    }
    return count;
}

void BM_BareLoop(benchmark::State& state) {
    const BenchTable& table = Table20k();
    const std::uint16_t port = PortFor(table, state.range(0));
    for (auto _ : state) {
        if (BareLoop(port) != kRows)
            state.SkipWithError("the bare loop missed rows");
    }
    state.counters["rows_per_second"] = benchmark::Counter(
        static_cast<double>(kRows * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareLoop)
    ->ArgName("rtt_us")
    ->Arg(0)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Request messages the stand-in receives per row written, counted in a server of this process.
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
    double perRow = 0;
    for (auto _ : state) {
        const auto before = db.server().requestMessages();
        const CommandResult r =
            RunCommand(db.port(), standin::TestServer::kDatabase, standin::TestServer::kLogin,
                       standin::TestServer::kPassword, state.range(0), 1);
        if (r.status != 0)
            state.SkipWithError("the command failed");
        perRow = static_cast<double>(db.server().requestMessages() - before) / kSmall;
    }
    state.counters["requests_per_row"] = perRow;
}
BENCHMARK(BM_RequestsPerRow)
    ->ArgName("batch")
    ->Arg(1)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The command's peak memory does not grow with the table.
void BM_PeakMemory(benchmark::State& state) {
    BenchTable table(state.range(0), kUnits);
    long peak = 0;
    for (auto _ : state) {
        const CommandResult r =
            RunCommand(table.port(), kBenchDatabase, kBenchLogin, kBenchLogin, 100, 1);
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
