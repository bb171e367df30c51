#pragma once

#include "data/Connection.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace quillmark::cli {

// Everything the command was asked to do, from its options and the settings file.
struct RunRequest {
    std::u16string server;
    std::u16string database;
    std::u16string table;
    std::u16string schema; // empty: the table is named alone
    std::u16string key;
    std::u16string source;
    std::u16string target;
    data::Authentication authentication = data::Authentication::Windows;
    std::u16string login;
    std::optional<std::string> passwordFile;
    data::SessionOptions session; // time-outs and encryption
    std::optional<unsigned> codePage;
    std::size_t batch = 200;
    bool setBased = true; // --write set (one UPDATE a batch) or rows (one UPDATE a row)
    unsigned jobs = 1;
    // A job is started for at most this many rows each: a session costs the server a login and
    // its first statements, which pay for themselves only over a long stretch of rows.
    std::uint64_t rowsPerJob = 10000;
    bool count = true;
    bool dryRun = false;
    bool inPlace = false; // the target may be the source column
    // Each UPDATE writes a row only while it holds the source that was read (--no-guard: by key
    // alone).
    bool guard = true;
    std::optional<std::string> errorsFile;
    std::optional<std::string> reportFile;      // the loss report: every row not converted exactly
    std::optional<std::string> journalFile;     // what is done, for a run to go on after a stop
    bool verify = false;                        // compare the targets, write nothing
    std::optional<std::string> differencesFile; // every row --verify finds different
    bool quiet = false;
    bool json = false;
};

// Options or settings the command cannot work with: exit status 2, with a message naming what is
// wrong.
class BadRequest : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace exitStatus {
constexpr int written = 0;
constexpr int failed = 1;
constexpr int badRequest = 2;
constexpr int interrupted = 130;
} // namespace exitStatus

} // namespace quillmark::cli
