#!/usr/bin/env bash
# The resume table of the tests (ten interruptions, both ways of reading, one and four key ranges,
# each run resumed with its journal) over a table of 200,000 rows instead of 2000.
#   bench/cli/resume_table.sh [rows]      after a build of the default preset
set -euo pipefail
cd "$(dirname "$0")/../.."
rows="${1:-200000}"
program=build/default/tests/cli/cli_run_tests
[ -x "$program" ] || { echo "build the default preset first: $program is missing" >&2; exit 2; }
start=$(date +%s)
QUILLMARK_RESUME_ROWS="$rows" "$program" --gtest_filter='Interruptions/Resume.*' --gtest_brief=1
echo "The resume table over $rows rows: $(( $(date +%s) - start )) s"
