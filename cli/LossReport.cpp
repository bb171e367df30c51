#include "LossReport.h"

#include "CommandLine.h"
#include "RunRequest.h"
#include "text/Utf8.h"

#include <cstdio>

namespace quillmark::cli {

namespace {

std::ofstream opened(const std::string& file, const char* what) {
    std::ofstream out(systemPath(file), std::ios::binary | std::ios::trunc);
    if (!out)
        throw BadRequest(std::string("Cannot write the ") + what + " \"" + file + "\".");
    return out;
}

std::string unitName(char16_t unit) {
    char text[8];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(unit));
    return text;
}

// The range's two ends as numbers, empty for an open end or no range.
std::string rangeTsv(const std::optional<run::KeyRange>& range) {
    auto end = [](const std::optional<std::int64_t>& n) {
        return n ? std::to_string(*n) : std::string();
    };
    return range ? end(range->from) + "\t" + end(range->to) : std::string("\t");
}

} // namespace

std::string keyTsv(const data::RowKey& key) {
    if (!key.text)
        return std::to_string(key.value);
    std::string out;
    for (char c : text::toUtf8(*key.text)) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

LossReport::LossReport(const std::string& file, const convert::CodePage& codePage, bool json)
    : fates_(codePage), json_(json), file_(opened(file, "loss report")) {
    if (!json_)
        file_ << "key\tunits\tbestFit\tdefaultCharacter\tfirstByteOnly\tlost\n";
}

void LossReport::row(const data::RowKey& key, const text::ByteBuffer& source) {
    convert::ValueLosses losses;
    fates_.losses(source, losses, kUnitsListed);
    if (losses.exact())
        return;
    std::string line;
    if (json_) {
        line = "{\"key\":" + keyJson(key) + ",\"units\":" + std::to_string(losses.units) +
               ",\"bestFit\":" + std::to_string(losses.bestFit) +
               ",\"defaultCharacter\":" + std::to_string(losses.defaulted) +
               ",\"firstByteOnly\":" + std::to_string(losses.firstByteOnly) + ",\"lost\":[";
        for (std::size_t i = 0; i < losses.first.size(); ++i)
            line += std::string(i ? "," : "") + "{\"unit\":\"" + unitName(losses.first[i].unit) +
                    "\",\"position\":" + std::to_string(losses.first[i].position) + "}";
        line += "]}\n";
    } else {
        line = keyTsv(key) + "\t" + std::to_string(losses.units) + "\t" +
               std::to_string(losses.bestFit) + "\t" + std::to_string(losses.defaulted) + "\t" +
               std::to_string(losses.firstByteOnly) + "\t";
        for (std::size_t i = 0; i < losses.first.size(); ++i)
            line += std::string(i ? " " : "") + unitName(losses.first[i].unit) + "@" +
                    std::to_string(losses.first[i].position);
        line += "\n";
    }
    const std::lock_guard lock(mutex_);
    file_ << line;
    ++rows_;
}

std::uint64_t LossReport::rows() const {
    const std::lock_guard lock(mutex_);
    return rows_;
}

bool LossReport::close() {
    const std::lock_guard lock(mutex_);
    file_.flush();
    const bool ok = static_cast<bool>(file_);
    file_.close();
    return ok && !file_.fail();
}

DifferenceList::DifferenceList(const std::optional<std::string>& file, bool json) : json_(json) {
    if (!file)
        return;
    file_.emplace(opened(*file, "list of differences"));
    if (!json_)
        *file_ << "key\toffset\tfrom\tto\n";
}

void DifferenceList::add(const Difference& d) {
    const std::lock_guard lock(mutex_);
    if (kept_.size() < kDifferencesKept)
        kept_.push_back(d);
    if (file_)
        *file_ << (json_
                       ? differenceJson(d)
                       : keyTsv(d.key) + "\t" + std::to_string(d.offset) + "\t" + rangeTsv(d.range))
               << "\n";
}

std::vector<Difference> DifferenceList::kept() const {
    const std::lock_guard lock(mutex_);
    return kept_;
}

bool DifferenceList::close() {
    const std::lock_guard lock(mutex_);
    if (!file_)
        return true;
    file_->flush();
    const bool ok = static_cast<bool>(*file_);
    file_->close();
    return ok && !file_->fail();
}

} // namespace quillmark::cli
