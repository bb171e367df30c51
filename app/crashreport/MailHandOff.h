#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace quillmark::crashreport {

struct Outgoing {
    QString attachmentText; // goes out as "bugreport.txt"
    QImage screenshot;      // "screenshot.png"; null for none
    QString reportFile;     // deleted once the mail program has taken the report
};

// Hands the report to the user's mail program (xdg-email, found on PATH) with a progress box;
// the user sends the mail from there. True if the mail program took it.
bool handToMailProgram(QWidget* parent, const Outgoing& outgoing);

} // namespace quillmark::crashreport
