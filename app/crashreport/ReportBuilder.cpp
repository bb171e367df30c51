#include "ReportBuilder.h"

#include "Disassembler.h"
#include "Symbolizer.h"
#include "SystemInfo.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <string_view>

namespace quillmark::crashreport {
namespace {

// At most this many instructions before the failing one are shown, and as many from it on.
constexpr int kDisassembledInstructions = 5;

QString field(const char* name, const QString& value) {
    return QStringLiteral("%1: %2\n").arg(QString::fromLatin1(name).leftJustified(18), value);
}

QString hexDump(const QByteArray& bytes, std::uintptr_t address) {
    QString out;
    for (qsizetype row = 0; row < bytes.size(); row += 16) {
        QString hex, text;
        for (qsizetype i = row; i < row + 16 && i < bytes.size(); ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            hex += QStringLiteral("%1 ").arg(byte, 2, 16, QLatin1Char('0'));
            text += byte >= 0x20 && byte < 0x7f ? QChar(byte) : QChar('.');
        }
        out += QStringLiteral("%1  %2 %3\n")
                   .arg(address + static_cast<std::uintptr_t>(row), 16, 16, QLatin1Char('0'))
                   .arg(hex.leftJustified(48), text);
    }
    return out;
}

QString callStack(const Failure& failure, const Symbolizer& symbols) {
    // Each frame gives its module and offset, and its source line where known.
    QString out;
    for (std::size_t i = 0; i < failure.frames.size(); ++i) {
        const auto where = symbols.locate(failure.frames[i], i > 0 || failure.firstFrameReturns);
        QString line = QStringLiteral("#%1 %2")
                           .arg(i, 2, 10, QLatin1Char('0'))
                           .arg(failure.frames[i], 16, 16, QLatin1Char('0'));
        if (!where.module.isEmpty())
            line += QStringLiteral(" %1+0x%2").arg(where.module).arg(where.offset, 0, 16);
        if (!where.function.isEmpty())
            line += ' ' + where.function;
        if (!where.file.isEmpty())
            line += QStringLiteral(" (%1:%2)").arg(where.file).arg(where.line);
        out += line + '\n';
    }
    return out;
}

} // namespace

QString buildReport(const Failure& failure) {
    const Symbolizer symbols(failure.maps);
    QString report = QString::fromLatin1(reportStart) + '\n';
    report += field("date/time", failure.when.toString(Qt::ISODate));
    report += field("program file", failure.programFile);
    report += field("version", QStringLiteral(QUILLMARK_VERSION));
    report +=
        field("operating system", QSysInfo::prettyProductName() + ' ' + QSysInfo::kernelVersion());
    report += field("process id", QString::number(failure.pid));
    report += field("failing thread", QString::number(failure.tid));
    report += field("cause", failure.cause);
    if (!failure.className.isEmpty())
        report += field("exception class", failure.className);
    report += field("exception message", failure.message);

    // Every report has these four sections.
    report += QStringLiteral("\nthreads:\n") + failure.threads;
    report += QStringLiteral("\nregisters:\n");
    for (const auto& [name, value] : failure.registers)
        report += QStringLiteral("%1 %2\n")
                      .arg(name.leftJustified(6))
                      .arg(value, 16, 16, QLatin1Char('0'));
    report += QStringLiteral("\nstack dump:\n") + hexDump(failure.stack, failure.stackAddress);
    const std::uintptr_t failing = failure.frames.empty() ? 0 : failure.frames.front();
    report += QStringLiteral("\ndisassembly:\n") +
              disassemble(failure.code, failure.codeAddress, failing,
                          symbols.locate(failing, false).functionStart, kDisassembledInstructions);
    report += QStringLiteral("\ncall stack:\n") + callStack(failure, symbols);
    // The report ends with these three sections, in this order.
    report += QStringLiteral("\nmodules:\n") + moduleList(failure.maps);
    report += QStringLiteral("\nprocesses:\n") + processList();
    report += QStringLiteral("\nhardware:\n") + hardwareSummary();
    return report + '\n';
}

QString addSenderDetails(const QString& report, const QString& name, const QString& email,
                         const QString& details) {
    QString out = report;
    const qsizetype headerEnd = out.indexOf(QStringLiteral("\n\nthreads:"));
    const QString contact = '\n' + field("contact name", name) + field("contact email", email);
    if (headerEnd >= 0)
        out.insert(headerEnd, contact.chopped(1));
    else
        out += contact;
    if (!details.isEmpty())
        out += QStringLiteral("error details:\n%1\n\n").arg(details);
    return out;
}

} // namespace quillmark::crashreport
