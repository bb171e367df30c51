#pragma once

#include "Summary.h"
#include "convert/CodePage.h"
#include "convert/UnitFate.h"
#include "data/RowKey.h"
#include "text/ByteBuffer.h"

#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

namespace quillmark::cli {

// A key in a line of tab-separated values: the number, or the text as read with tab, line ends
// and backslash written \t, \n, \r and \\.
std::string keyTsv(const data::RowKey& key);

// The loss report of --report FILE: one line for every row whose conversion is not exact, as
// tab-separated values under a header, or as JSON lines. Its lines may come from several jobs at
// once; each is written whole.
class LossReport {
  public:
    // Throws BadRequest when the file cannot be written.
    LossReport(const std::string& file, const convert::CodePage& codePage, bool json);

    // A row as the run narrowed it: listed unless every code unit is held in one byte.
    void row(const data::RowKey& key, const text::ByteBuffer& source);
    std::uint64_t rows() const;
    // Writes what is left; false when not every line could be written.
    bool close();

    // The lost units named in a line.
    static constexpr std::size_t kUnitsListed = 5;

  private:
    convert::UnitFates fates_;
    bool json_;
    mutable std::mutex mutex_;
    std::ofstream file_;
    std::uint64_t rows_ = 0;
};

// The rows that differ under --verify: the first kDifferencesKept for the summary, and every one
// in the file of --differences, as tab-separated values (key, offset, and the two ends of the key
// range, empty where open) or as JSON lines.
class DifferenceList {
  public:
    // Throws BadRequest when the file cannot be written.
    DifferenceList(const std::optional<std::string>& file, bool json);

    void add(const Difference& difference);
    // The ones kept, in the order they were found.
    std::vector<Difference> kept() const;
    bool close();

  private:
    bool json_;
    mutable std::mutex mutex_;
    std::optional<std::ofstream> file_;
    std::vector<Difference> kept_;
};

} // namespace quillmark::cli
