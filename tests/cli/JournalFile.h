#pragma once
// What a journal file of quillmark-run records as done, read as a user could read it.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace clitest {

inline std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The keys 1..rows a journal's text records as done: in each range those up to its last key, or
// all of it once it is done.
inline long long keysDone(const std::string& journal, long long rows) {
    const std::regex range("^range: (\\S+) (\\S+) (\\S+) (done|open)$");
    std::istringstream lines(journal);
    std::string line;
    long long done = 0;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (!std::regex_match(line, m, range))
            continue;
        const long long from = m[1] == "..." ? 1 : std::max(1LL, std::stoll(m[1]));
        const long long to = m[2] == "..." ? rows + 1 : std::min(rows + 1, std::stoll(m[2]));
        long long upTo = to - 1;
        if (m[4] != "done")
            upTo = m[3] == "none" ? from - 1 : std::min(upTo, std::stoll(m[3]));
        done += std::max(0LL, upTo - from + 1);
    }
    return done;
}

} // namespace clitest
