#include "RawRecord.h"
#include "Reporting.h"
#include "crashreport/CrashReporter.h"
#include "crashreport/record/FatalHandlers.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <cstdio>
#include <cstring>

// The box of a crashed process, shown by a fresh process of our program file from the raw record
// the signal handler wrote.
namespace quillmark::crashreport {

bool runBoxProcessIfAsked(int argc, char** argv, int& exitCode) {
    if (argc != 3 || std::strcmp(argv[1], record::boxProcessArgument) != 0)
        return false;
    QApplication application(argc, argv);
    const QString record = QString::fromLocal8Bit(argv[2]);
    Failure failure;
    try {
        failure = readCrashRecord(record);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, programFileName(), QString::fromUtf8(e.what()));
        exitCode = 1;
        return true;
    }
    QFile::remove(record);
    std::fprintf(stderr, "%s: %s; the bug report is in %s\n", argv[0],
                 failure.cause.toLocal8Bit().constData(),
                 reportFilePath().toLocal8Bit().constData());
    reportFailure(failure, false); // restart and close end this process
    exitCode = 0;
    return true;
}

} // namespace quillmark::crashreport
