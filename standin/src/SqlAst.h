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
    Expr value;
    CompareOp op = CompareOp::Equal;
    std::vector<Condition> andAlso;
};

struct CreateTable {
    std::u16string table;
    std::vector<ColumnDef> columns;
};
struct DropTable {
    std::u16string table;
    bool ifExists = false;
};
struct Insert {
    std::u16string table;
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
    std::optional<std::u16string> table;
    std::optional<Condition> where;
};
// One side of UPDATE ... FROM's join: a table, or a table value constructor
// "(VALUES (...), ...) AS v(k, c)".
struct JoinSource {
    std::u16string table;                // empty for VALUES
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
    std::u16string table; // or the alias of the target in `from`
    std::vector<std::pair<std::u16string, Expr>> sets;
    std::optional<Condition> where;
    std::optional<UpdateJoin> from;
};
struct Delete {
    std::u16string table;
    std::optional<Condition> where;
};
struct SetOption {
    std::u16string option; // upper case
    std::u16string value;  // as written: ON, OFF, a number
};
struct Use {
    std::u16string database;
};
struct Transaction {
    enum class Kind { Begin, Commit, Rollback } kind;
};

using Statement = std::variant<CreateTable, DropTable, Insert, Select, Update, Delete, SetOption,
                               Use, Transaction>;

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
