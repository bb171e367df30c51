#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Runs a program (see findProgram) with the process's environment and waits at most 30 seconds for
// it; what it printed goes to `log`. Throws std::runtime_error, with that output, when it fails.
void runCommand(const std::string& program, const std::vector<std::string>& args,
                const std::string& log);

// The program's file on PATH or in /usr/sbin and /sbin, where Debian puts the KDC's tools; empty
// when there is none.
std::string findProgram(const std::string& program);

} // namespace testsupport
