#pragma once
// A table of rows a few blocks long, for the tests of a run's block fetches with and without the
// window: short values, with some rows' sources replaced, and what the server saw.

#include "ServerRequests.h"
#include "StandInSql.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace testsupport {

// As many rows as three blocks hold and a part of a fourth.
inline constexpr int kRows = 3 * 64 + 10;

// `length` bytes of UTF-16LE letters with an accented one now and then (an odd length ends with
// half a unit).
inline Bytes sourceBytes(std::size_t length, int seed) {
    Bytes out(length);
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        out[i] = (i / 2) % 7 == 0 ? 0xE9 : static_cast<std::uint8_t>('a' + (seed + i / 2) % 26);
        out[i + 1] = 0;
    }
    if (length % 2 == 1)
        out[length - 1] = 0x41;
    return out;
}

class BlockFetchTables : public testing::Test {
  protected:
    StandIn server;
    Sql sql{server.port()};

    // Table `name` with kRows rows of short values, then the given rows' sources replaced.
    void makeTable(const std::string& name, const std::map<int, std::optional<Bytes>>& special = {},
                   const std::string& keyType = "int") {
        sql.exec("CREATE TABLE " + name + " (id " + keyType +
                 " NOT NULL, src varbinary(max) NULL, dst varbinary(max) NULL)");
        for (int id = 1; id <= kRows; ++id) {
            const auto it = special.find(id);
            const std::optional<Bytes> source =
                it != special.end() ? it->second : sourceBytes(20 + id % 9, id);
            sources[id] = source;
            if (keyType.find("char") == std::string::npos)
                sql.execWith("INSERT INTO " + name + " (id, src) VALUES (?, ?)", {id, source});
            else
                sql.execWith("INSERT INTO " + name + " (id, src) VALUES (?, ?)",
                             {keyText(id), source});
        }
    }
    // A key as text, some of them padded past what a block's buffer holds for text.
    std::u16string keyText(int id) const {
        const std::string digits = std::to_string(id);
        std::u16string text(id % 50 == 7 ? 300 : 0, u' ');
        text.append(digits.begin(), digits.end());
        return text;
    }
    std::vector<std::optional<Bytes>> targets(const std::string& table) {
        return sql.column("SELECT dst FROM " + table);
    }
    // The rows written, by position in the table (which the stand-in keeps in the order inserted).
    std::set<int> written(const std::string& table) {
        std::set<int> rows;
        const auto values = targets(table);
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i])
                rows.insert(static_cast<int>(i) + 1);
        return rows;
    }
    static std::set<int> upTo(int last) {
        std::set<int> rows;
        for (int id = 1; id <= last; ++id)
            rows.insert(id);
        return rows;
    }
    std::size_t fetches(std::size_t from) const {
        return static_cast<std::size_t>(
            countRequests(server, "sp_cursorfetch", std::nullopt, from));
    }

    std::map<int, std::optional<Bytes>> sources;
};

} // namespace testsupport
