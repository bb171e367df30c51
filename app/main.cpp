#include "Startup.h"
#include "crashreport/CrashReporter.h"

int main(int argc, char* argv[]) {
    if (int exitCode = 0; quillmark::crashreport::runBoxProcessIfAsked(argc, argv, exitCode))
        return exitCode;
    quillmark::crashreport::Application application(argc, argv);
    quillmark::crashreport::install();
    if (!quillmark::crashreport::checkProgramFileAtStart())
        return 1;
    return quillmark::app::runMainWindow(application);
}
