#include "Journal.h"

#include "CommandLine.h"
#include "RunRequest.h"
#include "files/ReplaceFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace quillmark::cli {

namespace {

constexpr const char* kFirstLine = "quillmark-run journal 1";

std::string bound(const std::optional<std::int64_t>& n) {
    return n ? std::to_string(*n) : std::string("...");
}

std::optional<std::int64_t> parseBound(const std::string& word, const std::string& none) {
    if (word == none)
        return std::nullopt;
    std::size_t used = 0;
    const long long n = std::stoll(word, &used);
    if (used != word.size())
        throw std::invalid_argument(word);
    return n;
}

} // namespace

run::KeyRange JournalRange::rest() const {
    run::KeyRange r = range;
    if (lastKey)
        r.from = *lastKey + 1; // keys are 32-bit, so this never overflows
    return r;
}

Journal::Journal(std::string file, JournalFacts facts)
    : file_(std::move(file)), facts_(std::move(facts)) {
    for (const std::string* name : {&facts_.server, &facts_.database, &facts_.schema, &facts_.table,
                                    &facts_.key, &facts_.source, &facts_.target})
        if (name->find_first_of("\r\n") != std::string::npos)
            throw BadRequest("--journal cannot record a name that holds a line break.");
    const std::filesystem::path path = systemPath(file_);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line) || line != kFirstLine)
        throw BadRequest("\"" + file_ +
                         "\" is not a journal of quillmark-run; name another "
                         "file for --journal.");
    const std::vector<std::pair<std::string, const std::string*>> names = {
        {"server", &facts_.server}, {"database", &facts_.database}, {"schema", &facts_.schema},
        {"table", &facts_.table},   {"key", &facts_.key},           {"source", &facts_.source},
        {"target", &facts_.target}};
    const std::string codePage = std::to_string(facts_.codePage);
    std::vector<std::string> differ;
    try {
        while (std::getline(in, line)) {
            if (line.empty() || line.front() == '#')
                continue;
            const auto colon = line.find(": ");
            const std::string name = line.substr(0, colon);
            const std::string value = colon == std::string::npos ? "" : line.substr(colon + 2);
            if (name == "range") {
                std::istringstream words(value);
                std::string from, to, last, state;
                words >> from >> to >> last >> state;
                if (state != "done" && state != "open")
                    throw std::invalid_argument(line);
                ranges_.push_back({{parseBound(from, "..."), parseBound(to, "...")},
                                   parseBound(last, "none"),
                                   state == "done"});
                continue;
            }
            if (name == "code page") {
                if (value != codePage)
                    differ.push_back("the journal's code page is " + value + ", this run's " +
                                     codePage);
                continue;
            }
            bool known = false;
            for (const auto& [n, v] : names)
                if (n == name) {
                    known = true;
                    if (value != *v)
                        differ.push_back("the journal's " + n + " is \"" + value +
                                         "\", this run's \"" + *v + "\"");
                }
            if (!known)
                throw std::invalid_argument(line);
        }
    } catch (const std::logic_error&) {
        throw BadRequest("The journal \"" + file_ + "\" cannot be read (line \"" + line +
                         "\"); name another file for --journal.");
    }
    if (!differ.empty()) {
        std::string list;
        for (const auto& d : differ)
            list += (list.empty() ? "" : "; ") + d;
        throw BadRequest("The journal \"" + file_ + "\" was made for another run: " + list +
                         ". Run with the same names and code page, or name another file for "
                         "--journal.");
    }
}

std::vector<JournalRange> Journal::ranges() const {
    const std::lock_guard lock(mutex_);
    return ranges_;
}

bool Journal::finished() const {
    const std::lock_guard lock(mutex_);
    if (ranges_.empty())
        return false;
    for (const auto& r : ranges_)
        if (!r.done)
            return false;
    return true;
}

Journal::~Journal() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable())
        writer_.join();
}

void Journal::begin(const std::vector<run::KeyRange>& ranges) {
    std::vector<JournalRange> begun;
    for (const auto& r : ranges)
        begun.push_back({r, std::nullopt, false});
    write(textOf(begun));
    const std::lock_guard lock(mutex_);
    ranges_ = std::move(begun);
}

void Journal::confirmed(std::size_t range, std::int64_t lastKey) {
    std::unique_lock lock(mutex_);
    ranges_.at(range).lastKey = lastKey;
    recorded(lock);
}

void Journal::finish(std::size_t range) {
    std::unique_lock lock(mutex_);
    ranges_.at(range).done = true;
    recorded(lock);
}

void Journal::recorded(std::unique_lock<std::mutex>& lock) {
    if (failure_) {
        failureTold_ = true;
        std::rethrow_exception(failure_);
    }
    ++version_;
    if (!writer_.joinable())
        writer_ = std::thread([this] { writeChanges(); });
    lock.unlock();
    changed_.notify_all();
}

void Journal::flush() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return written_ == version_ || failure_ || !writer_.joinable(); });
    if (failure_ && !std::exchange(failureTold_, true))
        std::rethrow_exception(failure_);
}

void Journal::writeChanges() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || (written_ < version_ && !failure_); });
        if (stopping_)
            return;
        const std::uint64_t version = version_;
        const std::string text = textOf(ranges_);
        lock.unlock();
        std::exception_ptr failure;
        try {
            write(text);
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure)
            failure_ = failure;
        else
            written_ = version;
        changed_.notify_all();
    }
}

std::string Journal::text() const {
    const std::lock_guard lock(mutex_);
    return textOf(ranges_);
}

std::string Journal::textOf(const std::vector<JournalRange>& ranges) const {
    std::string t = std::string(kFirstLine) + "\n";
    t += "server: " + facts_.server + "\n";
    t += "database: " + facts_.database + "\n";
    t += "schema: " + facts_.schema + "\n";
    t += "table: " + facts_.table + "\n";
    t += "key: " + facts_.key + "\n";
    t += "source: " + facts_.source + "\n";
    t += "target: " + facts_.target + "\n";
    t += "code page: " + std::to_string(facts_.codePage) + "\n";
    t += "# range: from (included) to (excluded), the last key of the last batch the server "
         "committed (rows go in key order), done or open\n";
    for (const auto& r : ranges)
        t += "range: " + bound(r.range.from) + " " + bound(r.range.to) + " " +
             (r.lastKey ? std::to_string(*r.lastKey) : std::string("none")) + " " +
             (r.done ? "done" : "open") + "\n";
    return t;
}

void Journal::write(const std::string& text) const {
    try {
        files::replaceFile(systemPath(file_), text);
    } catch (const std::filesystem::filesystem_error& e) {
        throw std::runtime_error("Recording the rows done in the journal \"" + file_ +
                                 "\" failed: " + e.what());
    }
}

} // namespace quillmark::cli
