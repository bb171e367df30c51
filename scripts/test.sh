#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default
cmake --build --preset default
if [ ! -x /usr/lib/wine/wine64 ]; then
  echo "Wine is missing: the Windows tests under Wine are skipped (scripts/setup.sh --windows installs it)."
fi
ctest --preset default -j "$(nproc)"
