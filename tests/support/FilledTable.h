#pragma once
// Table t (id, src nvarchar(max), dst varbinary(max)) on the stand-in, each row's source one
// letter repeated, and what a run should have written into it.

#include "StandInSql.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace testsupport {

// The SELECT a run sends for table t.
inline const std::string kSelect = "SELECT [id], [src] FROM [t]";

inline void fillTable(Sql& sql, int rows, std::size_t units) {
    sql.exec(
        "CREATE TABLE t (id int PRIMARY KEY, src nvarchar(max) NULL, dst varbinary(max) NULL)");
    for (int id = 1; id <= rows; ++id)
        sql.execWith("INSERT INTO t (id, src) VALUES (?, ?)",
                     {id, std::u16string(units, static_cast<char16_t>(u'a' + id % 26))});
}

inline void expectConverted(Sql& sql, int rows, std::size_t units) {
    for (int id = 1; id <= rows; ++id)
        EXPECT_EQ(sql.value("SELECT dst FROM t WHERE id = " + std::to_string(id)),
                  Bytes(units, static_cast<std::uint8_t>('a' + id % 26)))
            << "row " << id;
}

} // namespace testsupport
