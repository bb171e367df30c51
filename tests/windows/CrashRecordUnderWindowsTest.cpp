// The crash handler's record on Windows: a child process faults with the handler installed; the
// record it leaves has the lines the box process reads, and the box process is started with it.
#include "../settings/TempFolder.h"
#include "Hex.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace quillmark::crashreport {
namespace {

namespace fs = std::filesystem;

struct Case {
    const char* how;
    DWORD exitCode;                    // the process ends with the exception's code
    std::string firstLine;             // the cause
    std::vector<std::string> expected; // whole lines of the record
    const char* absent = nullptr;      // anywhere in it, neither as text nor as hex bytes; its 17
                                       // letters are asterisks on the stack
};

fs::path besideThisProgram(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).replace_filename(name);
}

// Runs the child to its end; gives its process id and exit code.
std::pair<DWORD, DWORD> runChild(const char* how, const fs::path& folder) {
    const fs::path child = besideThisProgram(L"windows_crash_child.exe");
    std::wstring command =
        L"\"" + child.native() + L"\" " + fs::path(how).native() + L" \"" + folder.native() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(child.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ADD_FAILURE() << "could not start " << child.string() << ": error " << GetLastError();
        return {0, 0};
    }
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {process.dwProcessId, exitCode};
}

// The record's "key value" lines before "maps", and the lines after it.
struct Record {
    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<std::string> maps;

    std::vector<std::string> all(const std::string& key) const {
        std::vector<std::string> values;
        for (const auto& [k, v] : lines)
            if (k == key)
                values.push_back(v);
        return values;
    }
    std::string one(const std::string& key) const {
        const auto values = all(key);
        EXPECT_EQ(values.size(), 1u) << key;
        return values.empty() ? std::string() : values.front();
    }
};

Record parse(const std::string& text) {
    Record record;
    std::istringstream in(text);
    bool inMaps = false;
    for (std::string line; std::getline(in, line);) {
        if (inMaps)
            record.maps.push_back(line);
        else if (line == "maps")
            inMaps = true;
        else {
            const auto space = line.find(' ');
            record.lines.emplace_back(line.substr(0, space),
                                      space == std::string::npos ? "" : line.substr(space + 1));
        }
    }
    return record;
}

std::uint64_t hexValue(const std::string& text) {
    return std::stoull(text, nullptr, 16);
}

class CrashRecordUnderWindows : public settings::TempFolder,
                                public testing::WithParamInterface<Case> {};

TEST_P(CrashRecordUnderWindows, ChildWritesTheRecordAndStartsTheBoxProcess) {
    const Case& c = GetParam();
    const auto [pid, exitCode] = runChild(c.how, folder);
    EXPECT_EQ(exitCode, c.exitCode) << std::hex << exitCode;
    const fs::path recordFile = folder / ("crash-" + std::to_string(pid) + ".raw");
    ASSERT_TRUE(fs::is_regular_file(recordFile));
    const std::string text = readBytes(recordFile);
    const Record record = parse(text);

    // The opening lines, in the order the box process expects them.
    ASSERT_GE(record.lines.size(), 3u) << text;
    EXPECT_EQ("cause " + record.lines[0].second, c.firstLine);
    EXPECT_EQ(record.lines[0].first, "cause");
    EXPECT_EQ(record.lines[1].first, "pid");
    EXPECT_EQ(record.lines[1].second, std::to_string(pid));
    EXPECT_EQ(record.lines[2].first, "tid");
    for (const std::string& line : c.expected)
        EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << "\n" << text;
    EXPECT_NE(text.find("\nmaps\n"), std::string::npos);

    // Registers, and the failing instruction first among the frames, in our program's code.
    const char* names[] = {"rax", "rbx", "rcx", "rdx", "rsi", "rdi", "rbp", "rsp", "r8",
                           "r9",  "r10", "r11", "r12", "r13", "r14", "r15", "rip", "eflags"};
    const auto registers = record.all("reg");
    ASSERT_EQ(registers.size(), std::size(names));
    std::map<std::string, std::uint64_t> value;
    for (std::size_t i = 0; i < registers.size(); ++i) {
        const auto space = registers[i].find(' ');
        EXPECT_EQ(registers[i].substr(0, space), names[i]);
        value[names[i]] = hexValue(registers[i].substr(space + 1));
    }
    const auto frames = record.all("frame");
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(hexValue(frames.front()), value["rip"]);

    // The stack from the stack pointer on, the code around the failing instruction.
    std::istringstream stack(record.one("stack")), code(record.one("code"));
    std::string stackAt, stackBytes, codeAt, codeBytes;
    stack >> stackAt >> stackBytes;
    code >> codeAt >> codeBytes;
    EXPECT_EQ(hexValue(stackAt), value["rsp"]);
    EXPECT_EQ(stackBytes.size(), 2u * 512);
    EXPECT_EQ(hexValue(codeAt), value["rip"] - 64);
    EXPECT_EQ(codeBytes.size(), 2u * 128);

    // The failing thread among the threads; the program among the modules, holding the failure.
    EXPECT_NE(text.find("\nthread " + record.one("tid") + " thread\n"), std::string::npos);
    bool programHoldsIt = false;
    for (const std::string& line : record.maps) {
        if (line.size() < 24 || line.compare(line.size() - 24, 24, "\\windows_crash_child.exe"))
            continue;
        const auto dash = line.find('-');
        const std::uint64_t start = hexValue(line.substr(0, dash)),
                            end = hexValue(line.substr(dash + 1));
        programHoldsIt = programHoldsIt || (start <= value["rip"] && value["rip"] < end);
    }
    if (c.exitCode == EXCEPTION_ACCESS_VIOLATION) { // the others fail inside RaiseException
        EXPECT_TRUE(programHoldsIt) << text;
    }

    if (c.absent) {
        EXPECT_EQ(text.find(c.absent), std::string::npos);
        EXPECT_EQ(text.find(testsupport::hex(c.absent)), std::string::npos);
        EXPECT_NE(stackBytes.find(testsupport::hex(std::string(17, '*'))), std::string::npos)
            << stackBytes;
    }

    // The box process is started with the record, and on its own: the child did not wait for it.
    const fs::path note = fs::path(recordFile) += ".box";
    for (int i = 0; i < 300 && !fs::exists(note); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(note)) << "no box process within 30 seconds";
    EXPECT_TRUE(fs::equivalent(fs::u8path(readBytes(note)), recordFile)) << readBytes(note);
}

INSTANTIATE_TEST_SUITE_P(Failures, CrashRecordUnderWindows,
                         testing::Values(Case{"access-violation",
                                              EXCEPTION_ACCESS_VIOLATION,
                                              "cause access violation (0xc0000005)",
                                              {}},
                                         Case{"password",
                                              EXCEPTION_ACCESS_VIOLATION,
                                              "cause access violation (0xc0000005)",
                                              {},
                                              "hunter"},
                                         Case{"terminate",
                                              0xE0000001,
                                              "cause std::terminate (0xe0000001)",
                                              {"class std::runtime_error",
                                               "message nobody catches this"}},
                                         Case{"abort",
                                              0xE0000001,
                                              "cause std::terminate (0xe0000001)",
                                              {"message abort() was called"}}),
                         [](const auto& info) {
                             std::string name = info.param.how;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

} // namespace
} // namespace quillmark::crashreport
