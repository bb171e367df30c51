#pragma once
// A folder of a test's own under the system's temporary folder, and its removal.
//
// Names are random, and a folder is made only where nothing has its name yet: process ids come
// round again (Wine's are small, and the same from one start of its server to the next), so a name
// made of one can meet what an earlier run left there.

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

// `prefix`, a dash and a random number.
inline std::string randomName(const std::string& prefix) {
    std::random_device random;
    return prefix + '-' + std::to_string(random()) + std::to_string(random());
}

inline std::filesystem::path makeScratchFolder(const std::string& prefix) {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path folder = temp / randomName(prefix);
        std::error_code error;
        if (std::filesystem::create_directory(folder, error))
            return folder;
        if (error && error != std::errc::file_exists)
            throw std::filesystem::filesystem_error("cannot make a scratch folder", folder, error);
    }
    throw std::runtime_error("no unused scratch folder name under " + temp.string());
}

// Removes `folder` and all in it, also what a test made read-only (Windows deletes no read-only
// file) or closed to its owner. Gives the error of the removal, if any.
inline std::error_code removeScratchFolder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code error; // a permission that cannot be given shows in the removal's error
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    // A folder is opened to its owner when it is listed, before the walk goes into it.
    error.clear();
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!entry->is_symlink())
            fs::permissions(entry->path(),
                            entry->is_directory() ? fs::perms::owner_all : fs::perms::owner_write,
                            fs::perm_options::add, error);
        error.clear();
    }
    error.clear();
    fs::remove_all(folder, error);
    return error;
}

} // namespace testsupport
