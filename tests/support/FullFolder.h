#pragma once
// A folder where no file can be written once the test says so: a small tmpfs of its own, filled to
// the last block (where this process may mount one, as root), else a folder made read-only (as any
// other user; root writes into those). Removed, unmounted first, when the object goes.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

class FullFolder {
  public:
    FullFolder() {
        char name[] = "/tmp/quillmark-full-XXXXXX";
        if (::mkdtemp(name) == nullptr) {
            unavailable_ = std::string("no temporary folder: ") + std::strerror(errno);
            return;
        }
        path_ = name;
        if (::mount("tmpfs", name, "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") == 0) {
            mounted_ = true;
            reason_ = std::strerror(ENOSPC);
        } else if (::geteuid() != 0) {
            reason_ = std::strerror(EACCES);
        } else {
            unavailable_ = std::string("this root may not mount a tmpfs (") + std::strerror(errno) +
                           ") and writes into read-only folders";
        }
    }
    ~FullFolder() {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;

    // Why the test cannot have such a folder here, or nothing.
    const std::optional<std::string>& unavailable() const { return unavailable_; }
    const std::string& path() const { return path_; }
    // How the folder is made full, for the test's messages.
    const char* way() const { return mounted_ ? "a full tmpfs" : "a read-only folder"; }
    // What a write there fails with, in the system's words.
    const std::string& reason() const { return reason_; }

    // From now on nothing more can be written into the folder.
    void fill() const {
        if (!mounted_) {
            ::chmod(path_.c_str(), 0555);
            return;
        }
        const std::string filler = path_ + "/filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        static const char block[4096] = {};
        while (fd >= 0 && ::write(fd, block, sizeof block) > 0) {
        }
        if (fd >= 0)
            ::close(fd);
    }

  private:
    std::string path_;
    bool mounted_ = false;
    std::string reason_;
    std::optional<std::string> unavailable_;
};

} // namespace testsupport
