// A conversion run of 20,000 rows through the window (offscreen) against the stand-in, next to a
// bare loop with the same ODBC statements and no window; and the run's peak memory for 10,000 and
// 100,000 rows and for one 64 MB value, each measured in a process of its own.
//   run_bench                      the benchmarks (BM_RunThroughWindow/shown:1 with the window painted)
//   run_bench --rss ROWS UNITS     one run over such a table; prints the peak RSS in KiB
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>

#include <sql.h>
#include <sqlext.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchTable.h"
#include "convert/AnsiCodePage.h"
#include "convert/ByteBuffer.h"
#include "convert/NarrowText.h"
#include "standin/Odbc.h"
#include "ufrmMain.h"

extern char** environ;

namespace {

namespace odbc = standin::odbc;

constexpr long kRows = 20000;
constexpr long kUnits = 100; // 200 bytes a source value

// The window filled in for the bench table, as a user leaves it between runs.
void Fill(TfrmMain& form, const BenchTable& table) {
    form.edtServer->setText(QString::fromStdString(table.serverName()));
    form.edtDB->setText(kBenchDatabase);
    form.rbAuthSQL->setChecked(true);
    form.edtLogin->setText(kBenchLogin);
    form.edtPW->setText(kBenchLogin);
    form.edtTable->setText("t");
    form.edtColKey->setText("id");
    form.edtColSource->setText("src");
    form.edtColTarget->setText("dst");
}

// One run through the window; returns its status text. A message box is an error.
QString RunWindow(TfrmMain& form) {
    QString error;
    QTimer watcher;
    watcher.setInterval(50);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            error = box->text();
            box->accept();
        }
    });
    watcher.start();
    form.btnStart->click();
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    return form.lblStatus->text();
}

// The same statements as a run, straight on ODBC: a read-only server cursor fetched row by row, a
// prepared UPDATE executed on the same session between fetches.
long BareLoop(const BenchTable& table) {
    odbc::Connection connection(BenchConnectionString(table.port()));
    odbc::Statement select(connection), update(connection);
    char textSize[] = "SET TEXTSIZE 2147483647"; // as the run's sessions do
    select.check(SQLExecDirect(select.handle(), reinterpret_cast<SQLCHAR*>(textSize), SQL_NTS));
    select.check(SQLFreeStmt(select.handle(), SQL_CLOSE));
    select.check(SQLSetStmtAttr(select.handle(), SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0));
    select.check(
        SQLSetStmtAttr(select.handle(), SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0));
    char updateText[] = "UPDATE [t] SET [dst] = ? WHERE [id] = ?";
    update.check(SQLPrepare(update.handle(), reinterpret_cast<SQLCHAR*>(updateText), SQL_NTS));
    char selectText[] = "SELECT [id], [src] FROM [t]";
    select.check(SQLExecDirect(select.handle(), reinterpret_cast<SQLCHAR*>(selectText), SQL_NTS));

    const quillmark::CodePage& codePage = quillmark::systemAnsiCodePage();
    quillmark::ByteBuffer input, output;
    long count = 0;
    // Bound once, the bytes handed over at execution (FreeTDS prepares again after a new binding).
    SQLLEN contentLength = 0, keyLength = 0;
    SQLINTEGER keyValue = 0;
    update.check(SQLBindParameter(update.handle(), 1, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0x7FFFFFFF,
                                  0, &output, 0, &contentLength));
    update.check(SQLBindParameter(update.handle(), 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &keyValue, 0,
                                  &keyLength));
    for (;;) {
        SQLRETURN ret = SQLFetch(select.handle());
        if (ret == SQL_NO_DATA)
            break;
        select.check(ret);
        SQLBIGINT key = 0;
        SQLLEN length = 0;
        select.check(SQLGetData(select.handle(), 1, SQL_C_SBIGINT, &key, sizeof key, &length));
        SQLCHAR none;
        select.check(SQLGetData(select.handle(), 2, SQL_C_BINARY, &none, 0, &length));
        if (length == SQL_NULL_DATA)
            continue;
        input.clear();
        input.setSize(static_cast<std::size_t>(length));
        if (length > 0)
            select.check(SQLGetData(select.handle(), 2, SQL_C_BINARY, input.data(), length, &length));
        quillmark::NarrowText(input, output, codePage);
        contentLength = output.size() ? SQL_LEN_DATA_AT_EXEC(0) : SQL_NULL_DATA;
        keyValue = static_cast<SQLINTEGER>(key);
        ret = SQLExecute(update.handle());
        while (ret == SQL_NEED_DATA) {
            SQLPOINTER token = nullptr;
            ret = SQLParamData(update.handle(), &token);
            if (ret == SQL_NEED_DATA)
                update.check(SQLPutData(update.handle(), output.data(), static_cast<SQLLEN>(output.size())));
        }
        while (ret != SQL_NO_DATA) {
            update.check(ret);
            ret = SQLMoreResults(update.handle());
        }
        update.check(SQLFreeStmt(update.handle(), SQL_CLOSE));
        ++count;
    }
    return count;
}

BenchTable& Table20k() {
    static BenchTable table(kRows, kUnits);
    return table;
}

// The window as a user has it: created once, shown or not (offscreen, every row's status is
// painted when shown), each run connecting afresh as the bare loop does.
void BM_RunThroughWindow(benchmark::State& state) {
    const BenchTable& table = Table20k();
    TfrmMain form;
    if (state.range(0))
        form.show(); // first, as showing applies the stored settings
    Fill(form, table);
    for (auto _ : state) {
        const QString status = RunWindow(form);
        if (status != QStringLiteral("Processed %1 items...").arg(kRows))
            state.SkipWithError(("unexpected status: " + status.toStdString()).c_str());
    }
    state.counters["rows_per_second"] =
        benchmark::Counter(static_cast<double>(kRows * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunThroughWindow)->ArgName("shown")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What the run does for the window after each row, without the database: the new count and one pass
// of message processing, in the shown window and in a bare label shown alone. Caches stay warm here,
// so a real run pays more per row than these.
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

void BM_BareOdbcLoop(benchmark::State& state) {
    const BenchTable& table = Table20k();
    for (auto _ : state) {
        if (BareLoop(table) != kRows)
            state.SkipWithError("the bare loop missed rows");
    }
    state.counters["rows_per_second"] =
        benchmark::Counter(static_cast<double>(kRows * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareOdbcLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

long PeakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs this program again with --rss and returns what it printed.
long MeasureInChild(long rows, long units) {
    int out[2];
    if (pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string self = "/proc/self/exe", flag = "--rss", r = std::to_string(rows), u = std::to_string(units);
    char* argv[] = {self.data(), flag.data(), r.data(), u.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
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
        throw std::runtime_error("the measuring run failed: " + text);
    return std::stol(text);
}

void BM_PeakRss(benchmark::State& state) {
    long kib = 0;
    for (auto _ : state)
        kib = MeasureInChild(state.range(0), state.range(1));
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
    QApplication app(argc, argv);
    try {
        if (argc == 4 && std::strcmp(argv[1], "--rss") == 0) {
            BenchTable table(std::stol(argv[2]), std::stol(argv[3]));
            TfrmMain form;
            Fill(form, table);
            RunWindow(form);
            std::cout << PeakRssKiB() << std::endl;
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
