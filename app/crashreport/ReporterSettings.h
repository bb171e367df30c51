#pragma once

#include <cstddef>

// How the crash reporter is set up, in one table, in the order its settings are known by (the
// names in the comments); the one instance below takes every value as written here. The code that
// carries a setting reads it from here; where the behaviour is fixed in code (a feature switched
// off is not built at all), a static_assert on the setting stands at that code, so a changed value
// either takes effect or stops the build there.
namespace quillmark::crashreport {

// When a failure counts as one reported before: its failing thread's stack is the same, or every
// thread's stack is.
enum class DuplicateWhen { crashStackIdentical, allStacksIdentical };

// How a failure is shown: its message in the simple box, or a full report and the exception box.
enum class ShownAs { simpleBox, fullBox };

struct ReporterSettings {
    bool enabled = true;      // Enabled
    bool checkFileCrc = true; // CheckFileCrc
    bool checkFreeze = false; // CheckFreeze
    // milliseconds without a message before the main thread counts as frozen
    int freezeTimeout = 60000; // FreezeTimeout
    bool reportLeaks = false;  // ReportLeaks
    bool pauseThreads = false; // PauseThreads
    bool waitBox = true;       // PlWaitBox
    // %appname% is the program file's name
    const char* title = "%appname%";                               // TitleBar
    const char* message = "An error occurred in the application."; // ExceptMsg
    bool saveButton = false;                                       // SaveBtnVis
    bool printButton = false;                                      // PrintBtnVis
    const char* okCaption = "&OK";                                 // OkBtnTxt
    const char* detailsCaption = "&Details";                       // DetailsBtnTxt
    bool autoShowReport = false;                                   // AutoShowBugRep
    bool autoContinue = false;                                     // AutoContinue
    int autoRestart = 0;                                           // AutoRestart
    int autoClose = 0;                                             // AutoClose
    bool autoSave = true;                                          // AutoSave
    bool autoSaveIfNotSent = true;                                 // AutoSaveIfNotSent
    const char* reportFile = "bugreport.txt";                      // BugRepFile
    bool appendReports = true;                                     // AppendBugReps
    // the file is kept under this many bytes
    std::ptrdiff_t reportFileSize = 100000;                       // BugRepFileSize
    bool autoSend = false;                                        // AutoSend
    bool autoSendBox = false;                                     // AutoSendBox
    bool autoClip = false;                                        // AutoClip
    bool mailViaMapi = true;                                      // MailViaMapi
    bool mailViaMailto = true;                                    // MailViaMailto
    const char* mailAddress = "";                                 // MailAddr
    const char* mailSubject = "bug report";                       // MailSubj
    const char* mailBody = "please find the bug report attached"; // MailBody
    bool attachReport = true;                                     // AttachBugRep
    bool attachReportFile = true;                                 // AttachBugRepFile
    bool deleteReportFile = true;                                 // DelBugRepFile
    int screenshotDepth = 8;                                      // ScrShotDepth
    bool screenshotAppOnly = false;                               // ScrShotAppOnly
    const char* screenshotName = "screenshot.png";                // ScrShotSendAs
    bool sendInBackground = true;                                 // SendInBackgr
    // a failure or freeze that counts as one reported before is not reported again
    bool noDuplicateFailures = true;                                     // NoDupExcepts
    DuplicateWhen duplicateFailure = DuplicateWhen::crashStackIdentical; // DupExceptDef
    bool noDuplicateFreezes = true;                                      // NoDupFreezes
    DuplicateWhen duplicateFreeze = DuplicateWhen::allStacksIdentical;   // DupFreezeDef
    // what a report holds
    bool listThreads = true;       // ListThreads
    bool cpuRegisters = true;      // CpuRegs
    bool stackDump = true;         // StackDump
    bool disassembly = true;       // ShowDisAsm
    int disassemblyLimit = 5;      // LimitDisAsm
    bool relativeAddresses = true; // ShowRelAddrs
    bool lineNumbers = true;       // ShowRelLines
    // the sections after the call stack, in this order
    const char* plugins = "modules|processes|hardware"; // Plugins
    // shown in the simple box, with no report
    const char* filteredClass = "EDBEditError";   // F1Classes
    bool filteredNoReport = true;                 // F1NoBugRep
    bool filteredNoScreenshot = true;             // F1NoScrShot
    bool filteredNoHandlers = true;               // F1NoHandlers
    bool filteredNoPausing = true;                // F1NoSuspend
    ShownAs filteredShownAs = ShownAs::simpleBox; // F1ShowCfg
    ShownAs othersShownAs = ShownAs::fullBox;     // GnShowCfg
};

inline constexpr ReporterSettings reporterSettings{};

} // namespace quillmark::crashreport
