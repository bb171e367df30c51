#include "files/ReplaceFile.h"

#include "text/AsciiText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace quillmark::files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::system_category()));
}

// A name beside the file that no other writer picks: process and time (it is created exclusively).
fs::path temporaryBeside(const fs::path& file) {
#ifdef _WIN32
    unsigned long process = GetCurrentProcessId();
#else
    unsigned long process = static_cast<unsigned long>(getpid());
#endif
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    std::string suffix = ".";
    suffix += std::to_string(process);
    suffix += '-';
    suffix += std::to_string(ticks);
    suffix += ".tmp";
    fs::path name = file.filename();
    name += suffix;
    return file.parent_path() / name;
}

// Whether no process of this id runs any longer; a process we may not look at still runs.
bool processGone(unsigned long id) {
#ifdef _WIN32
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return ended;
#else
    if (id == 0 || id > static_cast<unsigned long>(INT_MAX))
        return false; // not a process id: kill() would take it for a group
    return ::kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH;
#endif
}

// The process id in a name temporaryBeside gave for `file` ("<name>.<id>-<ticks>.tmp"), or 0.
unsigned long writerOf(const fs::path& candidate, const fs::path& file) {
    using String = fs::path::string_type;
    const String name = candidate.filename().native();
    const String prefix = file.filename().native() + String(1, '.');
    const String suffix = {'.', 't', 'm', 'p'};
    if (name.size() <= prefix.size() + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return 0;
    const String middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const auto dash = middle.find('-');
    auto digits = [](const String& part) {
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](auto c) { return c >= '0' && c <= '9'; });
    };
    if (dash == String::npos || !digits(middle.substr(0, dash)) || !digits(middle.substr(dash + 1)))
        return 0;
    // Digits only, so each character widens to the same unit.
    const std::u16string id(middle.begin(), middle.begin() + static_cast<std::ptrdiff_t>(dash));
    return text::parseDecimal<unsigned long>(id).value_or(0);
}

// A write killed midway leaves its temporary file; the next write removes those whose process is
// gone, in this folder only. Any that cannot be removed stays for a later write: the settings
// matter more than the litter, so that failure is not the write's.
void removeLeftoverTemporaries(const fs::path& file) {
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (!it->is_regular_file(ignored))
            continue;
        if (const unsigned long writer = writerOf(it->path(), file);
            writer != 0 && processGone(writer))
            fs::remove(it->path(), ignored);
    }
}

// The file a symbolic link at `file` stands for, so that the link stays a link.
fs::path target(const fs::path& file) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(file, ec)))
        return fs::weakly_canonical(file);
    return file;
}

#ifdef _WIN32

class Handle {
  public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }

  private:
    HANDLE h_;
};

void writeNew(const fs::path& temp, std::string_view bytes) {
    Handle h(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
    if (h.get() == INVALID_HANDLE_VALUE)
        fail("Cannot create the settings file", temp, static_cast<int>(GetLastError()));
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h.get(), bytes.data() + done, chunk, &written, nullptr))
            fail("Cannot write the settings file", temp, static_cast<int>(GetLastError()));
        done += written;
    }
    if (!FlushFileBuffers(h.get()))
        fail("Cannot write the settings file", temp, static_cast<int>(GetLastError()));
}

void putInPlace(const fs::path& temp, const fs::path& file) {
    // ReplaceFileW keeps the old file's attributes and security; a new file is simply moved.
    if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (ReplaceFileW(file.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                         nullptr, nullptr))
            return;
    } else if (MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return;
    }
    fail("Cannot replace the settings file", file, static_cast<int>(GetLastError()));
}

#else

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

void writeNew(const fs::path& temp, const fs::path& file, std::string_view bytes) {
    // Created as a new file would be (the umask applies), then given the old file's permissions.
    Descriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        fail("Cannot create the settings file", temp, errno);
    struct stat old {};
    if (::stat(file.c_str(), &old) == 0 && ::fchmod(fd.get(), old.st_mode & 07777) != 0)
        fail("Cannot give the settings file its permissions", temp, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("Cannot write the settings file", temp, errno);
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0 || fd.close() != 0)
        fail("Cannot write the settings file", temp, errno);
}

void putInPlace(const fs::path& temp, const fs::path& file) {
    if (::rename(temp.c_str(), file.c_str()) != 0)
        fail("Cannot replace the settings file", file, errno);
}

#endif

// Removes the temporary file unless it has taken the file's place.
class TemporaryFile {
  public:
    explicit TemporaryFile(fs::path path) : path_(std::move(path)) {}
    ~TemporaryFile() {
        if (!placed_) {
            std::error_code ignored; // the write's own failure is the one to report
            fs::remove(path_, ignored);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const fs::path& path() const { return path_; }
    void placed() { placed_ = true; }

  private:
    fs::path path_;
    bool placed_ = false;
};

} // namespace

void replaceFile(const fs::path& file, std::string_view bytes) {
    fs::path destination = target(file);
    removeLeftoverTemporaries(destination);
    TemporaryFile temp(temporaryBeside(destination));
#ifdef _WIN32
    writeNew(temp.path(), bytes);
#else
    writeNew(temp.path(), destination, bytes);
#endif
    putInPlace(temp.path(), destination);
    temp.placed();
}

bool isReadOnly(const fs::path& file) {
#ifdef _WIN32
    DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
#else
    constexpr auto anyWrite =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    return (fs::status(file).permissions() & anyWrite) == fs::perms::none ||
           ::access(file.c_str(), W_OK) != 0;
#endif
}

} // namespace quillmark::files
