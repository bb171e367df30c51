#pragma once

#include <cstddef>

// How the crash reporter is set up, in one table, in the order its settings are known by (the
// names in the comments). A feature a setting switches off is not built at all, and a setting
// that only names a file or a text is read from here by the code that uses it.
namespace quillmark::crashreport {

struct ReporterSettings {
    bool enabled;                  // Enabled
    bool checkFileCrc;             // CheckFileCrc
    bool checkFreeze;              // CheckFreeze
    bool reportLeaks;              // ReportLeaks
    bool pauseThreads;             // PauseThreads
    bool waitBox;                  // PlWaitBox
    const char* title;             // TitleBar; %appname% is the program file's name
    const char* message;           // ExceptMsg
    bool saveButton;               // SaveBtnVis
    bool printButton;              // PrintBtnVis
    const char* okCaption;         // OkBtnTxt
    const char* detailsCaption;    // DetailsBtnTxt
    bool autoShowReport;           // AutoShowBugRep
    bool autoContinue;             // AutoContinue
    int autoRestart;               // AutoRestart
    int autoClose;                 // AutoClose
    bool autoSave;                 // AutoSave
    bool autoSaveIfNotSent;        // AutoSaveIfNotSent
    const char* reportFile;        // BugRepFile
    bool appendReports;            // AppendBugReps
    std::ptrdiff_t reportFileSize; // BugRepFileSize: the file is kept under this many bytes
    bool autoSend;                 // AutoSend
    bool autoSendBox;              // AutoSendBox
    bool autoClip;                 // AutoClip
    bool mailViaMapi;              // MailViaMapi
    bool mailViaMailto;            // MailViaMailto
    const char* mailAddress;       // MailAddr
    const char* mailSubject;       // MailSubj
    const char* mailBody;          // MailBody
    bool attachReport;             // AttachBugRep
    bool attachReportFile;         // AttachBugRepFile
    bool deleteReportFile;         // DelBugRepFile
    int screenshotDepth;           // ScrShotDepth
    bool screenshotAppOnly;        // ScrShotAppOnly
    const char* screenshotName;    // ScrShotSendAs
    bool sendInBackground;         // SendInBackgr
    bool noDuplicateFailures;      // NoDupExcepts: the same failing stack is reported once
    bool noDuplicateFreezes;       // NoDupFreezes
    int disassemblyLimit;          // LimitDisAsm
    const char* filteredClass;     // F1Classes: shown in the simple box, with no report
};

inline constexpr ReporterSettings reporterSettings{
    .enabled = true,
    .checkFileCrc = true,
    .checkFreeze = false,
    .reportLeaks = false,
    .pauseThreads = false,
    .waitBox = true,
    .title = "%appname%",
    .message = "An error occurred in the application.",
    .saveButton = false,
    .printButton = false,
    .okCaption = "&OK",
    .detailsCaption = "&Details",
    .autoShowReport = false,
    .autoContinue = false,
    .autoRestart = 0,
    .autoClose = 0,
    .autoSave = true,
    .autoSaveIfNotSent = true,
    .reportFile = "bugreport.txt",
    .appendReports = true,
    .reportFileSize = 100000,
    .autoSend = false,
    .autoSendBox = false,
    .autoClip = false,
    .mailViaMapi = true,
    .mailViaMailto = true,
    .mailAddress = "",
    .mailSubject = "bug report",
    .mailBody = "please find the bug report attached",
    .attachReport = true,
    .attachReportFile = true,
    .deleteReportFile = true,
    .screenshotDepth = 8,
    .screenshotAppOnly = false,
    .screenshotName = "screenshot.png",
    .sendInBackground = true,
    .noDuplicateFailures = true,
    .noDuplicateFreezes = true,
    .disassemblyLimit = 5,
    .filteredClass = "EDBEditError",
};

} // namespace quillmark::crashreport
