// A conversion run of 5,000 rows through the window (offscreen) against an in-process stand-in
// that offers no encryption, encrypts the login only, or requires it for the whole session; the
// window keeps FreeTDS's default encryption setting, as a user has it.
#include "OdbcClient.h"
#include "TestCertificate.h"
#include "WindowRun.h"
#include "standin/Server.h"
#include "standin/TestServer.h"
#include "ufrmMain.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>
#include <stdexcept>
#include <string>

using quillmark::ui::TfrmMain;

namespace {

constexpr long kRows = 5000;
constexpr long kUnits = 100; // 200 bytes a source value
constexpr const char* kLogin = "bench";

std::unique_ptr<standin::Server> startServer(standin::Encryption encryption,
                                             const testsupport::TestCertificate& certificate) {
    standin::Config config;
    config.logins = {{kLogin, kLogin}};
    config.databases = {"master", "bench"};
    config.encryption = encryption;
    config.certificateFile = certificate.certificateFile();
    config.keyFile = certificate.keyFile();
    auto server = std::make_unique<standin::Server>(config);
    server->start();
    testsupport::odbc::Connection c(
        standin::freeTdsConnectionString(server->port(), "bench", "bench", "bench"));
    c.exec("CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    for (long id = 1; id <= kRows; ++id) {
        std::string text(static_cast<std::size_t>(kUnits), static_cast<char>('a' + id % 26));
        c.exec("INSERT INTO t (id, src) VALUES (" + std::to_string(id) + ", N'" + text + "')");
    }
    return server;
}

void BM_RunEncryption(benchmark::State& state) {
    if (auto missing = testsupport::TestCertificate::missingTools()) {
        state.SkipWithError(missing->c_str());
        return;
    }
    testsupport::TestCertificate certificate;
    const auto encryption = static_cast<standin::Encryption>(state.range(0));
    auto server = startServer(encryption, certificate);
    TfrmMain form;
    form.edtServer->setText(QStringLiteral("127.0.0.1,%1").arg(server->port()));
    form.edtDB->setText("bench");
    form.rbAuthSQL->setChecked(true);
    form.edtLogin->setText(kLogin);
    form.edtPW->setText(kLogin);
    form.edtTable->setText("t");
    form.edtColKey->setText("id");
    form.edtColSource->setText("src");
    form.edtColTarget->setText("dst");
    for (auto _ : state) {
        const QString status = bench::runThroughWindow(form);
        if (status != QStringLiteral("Processed %1 items...").arg(kRows))
            state.SkipWithError(("unexpected status: " + status.toStdString()).c_str());
    }
    bool encrypted = !server->logins().empty();
    for (const auto& login : server->logins())
        encrypted = encrypted && login.encrypted;
    state.counters["login_encrypted"] = encrypted ? 1 : 0;
    state.counters["rows_per_second"] = benchmark::Counter(
        static_cast<double>(kRows * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunEncryption)
    ->ArgName("server")
    ->Arg(static_cast<int>(standin::Encryption::NotSupported))
    ->Arg(static_cast<int>(standin::Encryption::LoginOnly))
    ->Arg(static_cast<int>(standin::Encryption::Required))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
