#include "PyodbcUpdate.h"

#include "BenchTable.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace {

const std::string kPython = "/usr/bin/python3";

} // namespace

std::string pyodbcMissing() {
    static const bool present =
        access(kPython.c_str(), X_OK) == 0 &&
        std::system((kPython + " -c 'import pyodbc' 2>/dev/null").c_str()) == 0;
    return present ? "" : "python3-pyodbc is not installed";
}

double pyodbcUpdate(const std::string& mode, std::uint16_t port, long rows) {
    // The string has no quote of its own: single quotes keep its braces and semicolons whole.
    const std::string command =
        kPython + " " PYODBC_UPDATE_SCRIPT " '" + benchConnectionString(port) + "' " + mode;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot start " + kPython);
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    if (pclose(pipe) != 0 || !read)
        throw std::runtime_error("the pyodbc script (" + mode + ") failed");
    std::istringstream out(line);
    long written = 0;
    double seconds = 0;
    out >> written >> seconds;
    if (written != rows)
        throw std::runtime_error("the pyodbc script (" + mode + ") missed rows");
    return seconds;
}
