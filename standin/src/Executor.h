#pragma once

#include "Catalog.h"
#include "SqlAst.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct ResultColumn {
    std::u16string name;
    ColumnType type;
    bool nullable = true;
    std::u16string table; // for the LOB types' table name
    bool hidden = false;
};

// Where a statement's results go: the session turns them into tokens.
class ResultSink {
  public:
    virtual ~ResultSink() = default;
    virtual void columns(const std::vector<ResultColumn>& columns) = 0;
    virtual void row(const std::vector<Value>& values) = 0;
    virtual void done(std::uint16_t command, bool counted, std::uint64_t count) = 0;
    virtual void databaseChanged(const std::u16string& from, const std::u16string& to) = 0;
    virtual void transactionChanged(int kind,
                                    std::uint64_t descriptor) = 0; // 8 begin, 9 commit, 10 rollback
    // A message of severity 0, as PRINT sends.
    virtual void info(const std::u16string& text) = 0;
};

// The server's half of a connection that the executor needs to know.
struct SessionState {
    int id = 0;
    Database* database = nullptr;
    std::chrono::milliseconds lockTimeout{-1};
    bool implicitTransactions = false;
    bool xactAbort = false; // SET XACT_ABORT ON: any run-time error rolls the transaction back
    std::chrono::nanoseconds costsAhead{0}; // server time the session's costs overslept
    bool holdsSharedLocks = false;          // REPEATABLE READ or SERIALIZABLE
    int tranCount = 0;
    std::uint64_t transactionDescriptor = 0;
    int updates = 0;
    std::int64_t textSize = 0; // bytes of a large value a SELECT returns; 0: sent whole
    struct Undo {
        std::shared_ptr<Table> table;
        std::size_t row;
        std::optional<Row> before; // empty: the row was inserted
    };
    std::vector<Undo> undo;
};

// The session is to be dropped without an answer (a fault switched on by a test).
struct DropSession {};

struct ServerState;
using Params = std::map<std::u16string, Typed>; // by folded name, "@P1"

// A statement's WHERE resolved against its table: "column = value" (no column: every row), and
// the further comparisons joined to it by AND.
struct RowFilter {
    std::optional<std::size_t> column;
    Typed value;
    struct Term {
        std::size_t column;
        CompareOp op;
        Typed value;
        std::optional<Typed> digest; // HASHBYTES(digest, column) is compared, not the column
    };
    std::vector<Term> terms;
    bool none = false; // TOP (0)

    bool accepts(const Table& t, const Row& row) const;
};

// A read-only cursor's query, resolved once when it opens.
struct CursorPlan {
    std::shared_ptr<Table> table;
    std::vector<std::size_t> columns;
    // A column selected as CAST([column] AS type) is sent in that type.
    std::vector<std::optional<ColumnType>> casts;
    // Per column: set for HASHBYTES(digest, column), which the row's value is hashed by.
    std::vector<std::optional<Typed>> digests;
    std::vector<ResultColumn> result;
    RowFilter where;

    // The selected values of one row, each cast or hashed as the plan says.
    std::vector<Value> valuesOf(const Row& row) const;
};

class Executor {
  public:
    Executor(ServerState& server, SessionState& session, ResultSink& sink,
             std::function<void()> poll);

    void run(const Statement& statement, const Params& params);

    CursorPlan plan(const Select& select, const Params& params);
    // A SELECT without FROM: its columns and its one row.
    std::pair<std::vector<ResultColumn>, std::vector<Value>> scalars(const Select& select,
                                                                     const Params& params);
    // Rows of the plan, in table order; each page is share-locked only while it is read.
    // The plan's rows in table order, from row `from` on; with `beyond` set, the scan ends once it
    // has that many rows after row `after`, as a dynamic cursor's next block needs.
    std::vector<std::size_t> keyset(const CursorPlan& plan, std::size_t from = 0,
                                    std::optional<std::size_t> after = std::nullopt,
                                    std::optional<std::size_t> beyond = std::nullopt);
    std::optional<std::vector<Value>> fetch(const CursorPlan& plan, std::size_t row);

    void endTransaction(bool commit);

    // Cuts large values to the session's TEXTSIZE, as SQL Server does for (max) and LOB columns.
    void applyTextSize(const std::vector<ResultColumn>& columns, std::vector<Value>& values) const;

  private:
    void createSchema(const CreateSchema& s);
    void createTable(const CreateTable& s);
    void dropTable(const DropTable& s);
    void insert(const Insert& s, const Params& params);
    void select(const Select& s, const Params& params);
    void selectScalars(const Select& s, const Params& params);
    void selectAggregates(const Select& s, const Params& params);
    void update(const Update& s, const Params& params);
    void updateFrom(const Update& s, const Params& params); // UPDATE ... FROM ... JOIN ...
    void updateFaults();                                    // the faults a test set for UPDATEs
    // The live rows of a table an UPDATE ... FROM reads, each page share-locked while it is read.
    std::vector<std::vector<Typed>> sourceRows(const Table& t);
    void remove(const Delete& s, const Params& params);
    void setOption(const SetOption& s);
    void use(const Use& s);
    void transaction(const Transaction& s);

    Typed evaluate(const Expr& e, const Params& params);
    std::shared_ptr<Table> table(const ObjectName& name);
    std::u16string qualified(const Table& t) const; // "db.dbo.table", as messages name it
    RowFilter filter(const Table& t, const std::optional<Condition>& where, const Params& params);
    std::vector<std::size_t> matchingRows(Table& t, const RowFilter& where);
    void lockPage(const Table& t, std::size_t row, LockManager::Mode mode);
    // A page the statement took rows from (`read`) stays locked to the end of a transaction that
    // repeats its reads.
    void releaseShared(LockManager::Page page, bool read = true);
    void beginImplicit();
    void statementEnd(const std::vector<LockManager::Page>& exclusive);
    // The end of a statement that succeeded: outside a transaction a change commits here.
    void autocommit(const std::vector<LockManager::Page>& exclusive, bool changed);
    // Runs `work`, a change of rows whose pages `exclusive` holds locked: a failure undoes the rows
    // it changed, and outside a transaction the change commits at its end. Returns work's count.
    std::uint64_t changeUnder(const std::vector<LockManager::Page>& exclusive,
                              const std::function<std::uint64_t()>& work);
    std::uint64_t changeRows(const std::shared_ptr<Table>& t, const RowFilter& where,
                             const std::function<void(std::size_t, Row&)>& change);
    std::vector<LockManager::Page> lockPagesExclusive(const Table& t,
                                                      const std::vector<std::size_t>& rows);
    LockManager::Page pageOf(const Table& t, std::size_t row) const;

    ServerState& server_;
    SessionState& session_;
    ResultSink& sink_;
    std::function<void()> poll_;
};

} // namespace standin
