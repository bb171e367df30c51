#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

namespace quillmark::crashreport {

// What is known of one failure, gathered in-process or read back from a signal's raw record.
struct Failure {
    QDateTime when = QDateTime::currentDateTime();
    QString programFile;
    qint64 pid = 0;
    qint64 tid = 0;
    QString cause;     // "exception", "std::terminate" or the signal's name
    QString className; // of the exception, if there was one
    QString message;
    std::vector<std::uintptr_t> frames; // frames[0] is the failing address
    bool firstFrameReturns = false;     // frames[0] is a return address (after the throwing call)
    std::vector<std::pair<QString, std::uint64_t>> registers;
    std::uintptr_t stackAddress = 0;
    QByteArray stack; // bytes from the stack pointer upwards
    std::uintptr_t codeAddress = 0;
    QByteArray code; // bytes around the failing address
    QString threads; // one "tid name" per line
    QByteArray maps; // /proc/<pid>/maps as the failing process saw it
};

} // namespace quillmark::crashreport
