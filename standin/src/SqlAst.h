#pragma once

#include "Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace standin {

struct Expr {
    enum class Kind { Literal, Param, Column, Variable, Function, Convert } kind = Kind::Literal;
    Typed literal;            // Literal
    std::u16string name;      // Param "@P1", Column, Variable "@@SPID", Function "DB_NAME"
    std::u16string qualifier; // Column: the table or alias before its name ("t" of t.[k])
    std::u16string text;      // as written, for messages
    ColumnType target;        // Convert: CAST(x AS type), CONVERT(type, x)
    std::vector<Expr> args;
};

struct ColumnDef {
    std::u16string name;
    ColumnType type;
    bool nullable = true;
    bool primaryKey = false;
};

enum class CompareOp { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

// "column op value"; further comparisons joined to it by AND follow in `andAlso`.
struct Condition {
    std::u16string column;
    std::optional<Expr> digest; // HASHBYTES(digest, column) op value
    Expr value;
    CompareOp op = CompareOp::Equal;
    std::vector<Condition> andAlso;
};

// [server.][database.][schema.]name as written: each part without its delimiters.
struct ObjectName {
    std::vector<std::u16string> parts; // never empty; "db..t" has an empty schema part

    const std::u16string& name() const { return parts.back(); }
    // The schema part; empty when none is written (the session's default, dbo).
    std::u16string schema() const { return parts.size() >= 2 ? parts[parts.size() - 2] : u""; }
    // The parts joined by dots, as SQL Server's messages show a name.
    std::u16string text() const;
};

struct CreateSchema {
    std::u16string schema;
};
struct CreateTable {
    ObjectName table;
    std::vector<ColumnDef> columns;
};
struct DropTable {
    ObjectName table;
    bool ifExists = false;
};
struct Insert {
    ObjectName table;
    std::vector<std::u16string> columns; // empty: all, in order
    std::vector<std::vector<Expr>> rows;
};
struct SelectItem {
    enum class Kind { Star, Expression, CountStar, Aggregate } kind = Kind::Expression;
    Expr expr; // Aggregate: the column; for COUNT_BIG(*) none (an empty literal)
    std::u16string alias;
    std::u16string aggregate; // Aggregate: COUNT_BIG, MIN or MAX
};
struct Select {
    std::optional<std::int64_t> top; // TOP (n)
    std::vector<SelectItem> items;
    std::optional<ObjectName> table;
    std::optional<Condition> where;
    std::u16string orderBy; // ORDER BY this column, ascending; empty: none
};
// One side of UPDATE ... FROM's join: a table, or a table value constructor
// "(VALUES (...), ...) AS v(k, c)".
struct JoinSource {
    ObjectName object;                   // the table; none for VALUES
    std::u16string table;                // its name, the last part of `object`; empty for VALUES
    std::u16string alias;                // empty: none, the table is named by its name
    std::vector<std::vector<Expr>> rows; // VALUES
    std::vector<std::u16string> columns; // VALUES: the column list after its alias
};
// UPDATE ... FROM a [INNER] JOIN b ON x = y [AND ...]: the target is the side the UPDATE names.
struct UpdateJoin {
    JoinSource left, right;
    std::vector<std::pair<Expr, Expr>> on; // equalities, joined by AND
};
struct Update {
    ObjectName table; // or, with `from`, the alias of the target there
    std::vector<std::pair<std::u16string, Expr>> sets;
    std::optional<Condition> where;
    std::optional<UpdateJoin> from;
};
struct Delete {
    ObjectName table;
    std::optional<Condition> where;
};
struct SetOption {
    std::u16string option; // upper case
    std::u16string value;  // as written: ON, OFF, a number
    std::u16string rest; // the words after it, upper case, one blank apart: "LEVEL READ COMMITTED"
};
struct Use {
    std::u16string database;
};
struct Transaction {
    enum class Kind { Begin, Commit, Rollback } kind;
};

using Statement = std::variant<CreateSchema, CreateTable, DropTable, Insert, Select, Update, Delete,
                               SetOption, Use, Transaction>;

// Parses a batch; throws SqlError 102 on what it can't read.
std::vector<Statement> parseBatch(const std::u16string& sql);

struct ParamDeclaration {
    std::u16string name; // as written, "@P1"
    ColumnType type;
    bool output = false;
};
// The parameter list of sp_executesql and sp_prepare: "@P1 varbinary(max),@P2 int".
std::vector<ParamDeclaration> parseParamDeclarations(const std::u16string& text);

} // namespace standin
