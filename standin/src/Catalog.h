#pragma once

#include "Locks.h"
#include "SqlAst.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace standin {

struct Row {
    bool live = true;
    std::vector<Value> values;
};

// A table held in memory. Rows keep their place (and so their page) for ever; a deleted row is
// only marked, so that cursors' keysets stay valid.
struct Table {
    int id = 0;
    std::u16string schema;
    std::u16string name;
    std::vector<ColumnDef> columns;
    std::vector<Row> rows;
    int keyColumn = -1; // single-column primary key, indexed
    std::unordered_map<std::string, std::size_t> keyIndex;

    std::optional<std::size_t> column(const std::u16string& name) const;
};

// Index key of a value of the key column; equal for values SQL Server takes as equal.
std::string indexKey(const ColumnType& type, const Value& v);

struct Database {
    explicit Database(std::u16string name); // with the schema dbo alone
    std::u16string name;
    std::mutex mutex;                 // guards the schemas, the tables and their rows
    std::set<std::u16string> schemas; // by folded name
    // By folded schema and table name.
    std::map<std::pair<std::u16string, std::u16string>, std::shared_ptr<Table>> tables;
    LockManager locks;
    int nextTableId = 1;

    static constexpr std::u16string_view kDefaultSchema = u"dbo";
    // The key of a table in `tables`; a name without a schema is in the default one.
    static std::pair<std::u16string, std::u16string> key(const ObjectName& name);
    std::shared_ptr<Table> find(const ObjectName& name); // caller holds mutex
};

} // namespace standin
