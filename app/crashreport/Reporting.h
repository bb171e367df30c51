#pragma once

#include "ExceptionBox.h"
#include "Failure.h"

#include <QImage>
#include <QString>

namespace quillmark::crashreport {

QString dataFolder();
QString programFileName(); // the title wherever one is needed: the application's is never set
QString boxTitle();        // the exception boxes' title: the program file's name

// Builds the report behind the wait box, saves it, takes the screenshot for the send path, and
// shows the exception box. Returns the user's choice once restart or close have not taken over.
ExceptionBox::Choice reportFailure(const Failure& failure, bool canContinue);

// Carries out "restart application" and "close application".
[[noreturn]] void restartProgram();
[[noreturn]] void closeProgram();

} // namespace quillmark::crashreport
