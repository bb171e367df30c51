#include "InformationOptions.h"
#include "Startup.h"
#include "crashreport/CrashReporter.h"

#include <iostream>

int main(int argc, char* argv[]) {
    if (int exitCode = 0; quillmark::crashreport::runBoxProcessIfAsked(argc, argv, exitCode))
        return exitCode;
    if (quillmark::app::answerInformationOption(argc, argv, std::cout))
        return 0;
    quillmark::crashreport::Application application(argc, argv);
    quillmark::crashreport::install();
    if (!quillmark::crashreport::checkProgramFileAtStart())
        return 1;
    return quillmark::app::runMainWindow(application);
}
