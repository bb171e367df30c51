#pragma once

#include "convert/CodePage.h"
#include "data/Query.h"
#include "data/Statement.h"
#include "run/Statements.h"

namespace quillmark::run {

// What a run reports to, and where it learns that it is to stop. Both are called on the run's
// own thread, between two rows, while no statement is running.
class Progress {
  public:
    // Asked before every row, the first included: true ends the run quietly there.
    virtual bool stopRequested() = 0;
    // Called once a row's UPDATE has run, with the number of rows written so far (1 for the first).
    virtual void rowWritten(int count) = 0;

  protected:
    ~Progress() = default;
};

// One run over the table: prepares the UPDATE on `update`, executes the SELECT on `query` afresh
// from its first row, and for every row whose source is not NULL narrows the source's code units
// to `codePage` and writes them into the target column of the rows with that row's key, one
// UPDATE per row, until the rows are exhausted or a stop is asked for. The connection of `query`
// and `update` must be open. Returns the number of rows written. Whatever the data layer throws
// (DataError, FieldError) ends the run at that row, with every earlier row written; nothing is
// closed afterwards, the query stays open where it stopped.
int convertRows(data::Query& query, data::Statement& update, const TableNames& names,
                const convert::CodePage& codePage, Progress& progress);

} // namespace quillmark::run
