#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
#   scripts/test.sh         the suite (the Windows tests under Wine too, where Wine is installed)
#   scripts/test.sh --all   what CI runs: installs Wine first, then also runs the whole suite once
#                           more under the address and undefined-behaviour sanitizers
set -euo pipefail
cd "$(dirname "$0")/.."
all=false
case "${1:-}" in
  "") ;;
  --all) all=true ;;
  *) echo "usage: scripts/test.sh [--all]" >&2; exit 2 ;;
esac
if $all; then scripts/setup.sh --windows; else scripts/setup.sh; fi
# Every hand-written source as .clang-format has it (the generated tables are left as made).
git ls-files -z '*.cpp' '*.h' ':!:convert/generated/*' | xargs -0 clang-format --dry-run -Werror
cmake --preset default
cmake --build --preset default
if [ ! -x /usr/lib/wine/wine64 ]; then
  echo "Wine is missing: the Windows tests under Wine are skipped (scripts/setup.sh --windows installs it)."
fi
ctest --preset default -j "$(nproc)"
if $all; then
  # Any sanitizer report fails the test that made it.
  cmake --preset sanitize
  cmake --build --preset sanitize
  ctest --preset sanitize -j "$(nproc)"
fi
