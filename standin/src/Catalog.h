#pragma once

#include "Locks.h"
#include "SqlAst.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
    explicit Database(std::u16string name) : name(std::move(name)) {}
    std::u16string name;
    std::mutex mutex;                                        // guards tables and their rows
    std::map<std::u16string, std::shared_ptr<Table>> tables; // by folded name
    LockManager locks;
    int nextTableId = 1;

    std::shared_ptr<Table> find(const std::u16string& name); // caller holds mutex
};

} // namespace standin
