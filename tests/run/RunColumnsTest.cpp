// What a run learns of its columns before writing: the server's description of each through one
// SELECT of no rows, and which typed names are one column.
#include "DataLogin.h"
#include "ServerRequests.h"
#include "StandInSql.h"
#include "run/Columns.h"

#include <gtest/gtest.h>

using namespace testsupport;
using quillmark::data::ColumnDescription;
using Family = ColumnDescription::Family;
namespace run = quillmark::run;

namespace {

// One table holds a column of each type under test. Each column in turn is named as the target,
// while id stays the key and vb8 the source, so only the target's description varies from case to
// case.
TEST(RunColumns, TheServerDescribesEachColumnWithoutARow) {
    StandIn server;
    Sql sql{server.port()};
    sql.exec(
        "CREATE TABLE t (id int PRIMARY KEY, vb8 varbinary(8) NULL, vbmax varbinary(max) NULL, "
        "nv10 nvarchar(10) NULL, nvmax nvarchar(max) NULL, v10 varchar(10) NULL, ntx ntext "
        "NULL, img image NULL, big bigint NULL, f float NULL, d datetime NULL, g "
        "uniqueidentifier NULL)");
    // With a row in the table, finding no execute request below can't be put down to an empty
    // table.
    sql.exec("INSERT INTO t (id, vb8) VALUES (1, 0x01)");
    const struct {
        const char16_t* column;
        Family family;
        bool wide, largeObject;
        // The length counts characters and the byte limit counts bytes: nvarchar(10) gives 10 and
        // 20, varchar(10) gives 10 and 10. Both are 0 for large objects and for types that are
        // neither character nor binary.
        std::size_t length, byteLimit;
        std::string typeName;
    } cases[] = {
        {u"vb8", Family::Binary, false, false, 8, 8, "varbinary(8)"},
        {u"vbmax", Family::Binary, false, true, 0, 0, "varbinary(max)"},
        {u"nv10", Family::Character, true, false, 10, 20, "nvarchar(10)"},
        {u"nvmax", Family::Character, true, true, 0, 0, "nvarchar(max)"},
        {u"v10", Family::Character, false, false, 10, 10, "varchar(10)"},
        {u"ntx", Family::Character, true, true, 0, 0, "ntext"},
        {u"img", Family::Binary, false, true, 0, 0, "image"},
        {u"id", Family::Integer, false, false, 0, 0, "int"},
        {u"big", Family::Integer, false, false, 0, 0, "bigint"},
        {u"f", Family::Number, false, false, 0, 0, "float"},
        {u"d", Family::Other, false, false, 0, 0, "datetime"},
        {u"g", Family::Other, false, false, 0, 0, "uniqueidentifier"},
    };
    // The descriptions must come out the same whether the server accepts cursors or refuses them.
    // Each pass opens its own connection after the switch is set.
    for (const bool cursors : {true, false}) {
        server.server().setRefuseCursors(!cursors);
        quillmark::data::Connection connection;
        setLogin(connection, server.serverName(), kDatabase, kLogin, kPassword);
        connection.connect();
        for (const auto& c : cases) {
            // Narrows the name unit by unit, which is enough for these ASCII names; it only labels
            // failures.
            const std::string name(c.column,
                                   c.column + std::char_traits<char16_t>::length(c.column));
            // The server's request log keeps growing across cases, so the count starts from its
            // present size.
            const auto before = server.server().requests().size();
            // The names go in as table, key, source, target. The cases "id" and "vb8" thus name
            // the key or the source again as target, and are still described.
            const run::RunColumns columns =
                run::describeColumns(connection, {u"t", u"id", u"vb8", c.column});
            const ColumnDescription& d = columns.target;
            EXPECT_EQ(d.family, c.family) << name;
            EXPECT_EQ(d.wide, c.wide) << name;
            EXPECT_EQ(d.largeObject, c.largeObject) << name;
            EXPECT_EQ(d.length, c.length) << name;
            EXPECT_EQ(d.byteLimit(), c.byteLimit) << name;
            EXPECT_EQ(d.typeName, c.typeName) << name;
            EXPECT_EQ(columns.key.family, Family::Integer);
            EXPECT_EQ(columns.source.typeName, "varbinary(8)");
            // Nothing was written.
            EXPECT_EQ(countRequests(server, "sp_execute", std::nullopt, before) +
                          countRequests(server, "sp_prepexec", std::nullopt, before),
                      0)
                << name;
        }
    }
    server.server().setRefuseCursors(false);
}

TEST(RunColumns, NamesThatDifferInCaseOrTrailingBlanksAreOneColumn) {
    EXPECT_TRUE(run::sameColumn(u"Id", u"id"));
    EXPECT_TRUE(run::sameColumn(u"Id  ", u"ID"));
    // A leading blank, unlike a trailing one, makes a different name.
    EXPECT_FALSE(run::sameColumn(u" Id", u"Id"));
    EXPECT_FALSE(run::sameColumn(u"Id", u"Id2"));

    // "Id" and "ID " are one column, so the run would write over its own key. Below, the key as
    // source is accepted, since a source is only read.
    EXPECT_TRUE(run::keyAsTargetRefusal({u"t", u"Id", u"src", u"ID "}).has_value());
    EXPECT_FALSE(run::keyAsTargetRefusal({u"t", u"Id", u"Id", u"dst"}).has_value());
    // Names left empty are the server's to refuse.
    EXPECT_FALSE(run::keyAsTargetRefusal({u"t", u"", u"src", u""}).has_value());
}

} // namespace
