#!/usr/bin/env bash
# The resume table of the tests (ten interruptions, both ways of reading, one and four key ranges,
# each run resumed with its journal) over a table of 200,000 rows instead of 2000, in SHARDS
# processes at once (gtest's sharding; by default half the cores).
#   bench/cli/resume_table.sh [ROWS [SHARDS]]      after a build of the default preset
set -euo pipefail
cd "$(dirname "$0")/../.."
rows="${1:-200000}"
shards="${2:-$(( ($(nproc) + 1) / 2 ))}"
program=build/default/tests/cli/cli_run_tests
[ -x "$program" ] || { echo "build the default preset first: $program is missing" >&2; exit 2; }
logs=$(mktemp -d)
start=$(date +%s)
pids=()
for ((i = 0; i < shards; i++)); do
  QUILLMARK_RESUME_ROWS="$rows" GTEST_TOTAL_SHARDS="$shards" GTEST_SHARD_INDEX="$i" \
    "$program" --gtest_filter='Interruptions/Resume.*' >"$logs/$i" 2>&1 &
  pids+=($!)
done
status=0
for ((i = 0; i < shards; i++)); do
  wait "${pids[$i]}" || status=1
  grep -E '^\[ +(OK|FAILED) +\]|Failure' "$logs/$i" || true
done
echo "The resume table over $rows rows in $shards processes: $(( $(date +%s) - start )) s, $([ $status = 0 ] && echo "every case passed" || echo "FAILED (the whole output of each process is in $logs)")"
[ $status = 0 ] && rm -rf "$logs"
exit $status
