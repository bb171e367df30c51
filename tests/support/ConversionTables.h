#pragma once
// Tables of a key, a source and a target column on the stand-in, for the tests of what a run
// writes, with and without the window.

#include "StandInSql.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <string>

namespace testsupport {

inline std::optional<Bytes> bytes(std::initializer_list<int> list) {
    Bytes out;
    for (int b : list)
        out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

class ConversionTables : public testing::Test {
  protected:
    StandIn server;
    Sql sql{server.port()};

    void makeTable(const std::string& table, const std::string& sourceType = "nvarchar(max)",
                   const std::string& targetType = "varbinary(max)") {
        sql.exec("CREATE TABLE " + table + " (id int PRIMARY KEY, src " + sourceType +
                 " NULL, dst " + targetType + " NULL)");
    }
    void addRow(const std::string& table, int id, const std::optional<Bytes>& source) {
        sql.execWith("INSERT INTO " + table + " (id, src) VALUES (?, ?)", {id, source});
    }
    void addText(const std::string& table, int id, const std::u16string& source) {
        sql.execWith("INSERT INTO " + table + " (id, src) VALUES (?, ?)", {id, source});
    }
    std::optional<Bytes> target(const std::string& table, int id,
                                const std::string& column = "dst") {
        return sql.value("SELECT " + column + " FROM " + table +
                         " WHERE id = " + std::to_string(id));
    }
};

} // namespace testsupport
