#pragma once

#include "RunRequest.h"
#include "run/BatchedRun.h"
#include "run/Columns.h"

#include <ostream>

namespace quillmark::cli {

// What the command makes of the columns the server described, before any UPDATE: throws
// BadRequest, naming the columns, for a target that is neither binary nor character, and for the
// source column as target without --in-place; with it, an nvarchar or ntext source is first
// said to `err` to be read back as UTF-16 text. Returns the target's bound, which the run
// enforces row by row.
run::TargetLimit checkColumns(const RunRequest& request, const run::RunColumns& columns,
                              std::ostream& err);

} // namespace quillmark::cli
