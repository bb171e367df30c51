#!/usr/bin/env bash
# Sets up, builds and starts Quillmark on the demo table of the stand-in SQL Server (scripts/demo.sh).
#   scripts/start.sh          the demo
#   scripts/start.sh --own    Quillmark with your own settings, and no demo server
set -euo pipefail
cd "$(dirname "$0")/.."
own=false
if [ "${1:-}" = --own ]; then
  own=true
  shift
elif [ $# -gt 0 ]; then
  echo "usage: scripts/start.sh [--own]" >&2
  exit 2
fi
scripts/setup.sh
cmake --preset default
if $own; then
  cmake --build --preset default --target quillmark
  exec build/default/app/quillmark "$@"
fi
cmake --build --preset default --target quillmark standin-server
exec scripts/demo.sh build/default
