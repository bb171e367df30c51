#include "Startup.h"
#include "crashreport/CrashReporter.h"

int main(int argc, char* argv[]) {
    if (int exitCode = 0; crashreport::runBoxProcessIfAsked(argc, argv, exitCode))
        return exitCode;
    crashreport::Application application(argc, argv);
    crashreport::install();
    if (!crashreport::checkProgramFileAtStart())
        return 1;
    return quillmark::app::runMainWindow(application);
}
