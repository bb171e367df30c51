#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Every hand-written source as .clang-format has it (the generated tables are left as made).
git ls-files -z '*.cpp' '*.h' ':!:convert/generated/*' | xargs -0 clang-format --dry-run -Werror
cmake --preset default
cmake --build --preset default
if [ ! -x /usr/lib/wine/wine64 ]; then
  echo "Wine is missing: the Windows tests under Wine are skipped (scripts/setup.sh --windows installs it)."
fi
ctest --preset default -j "$(nproc)"
