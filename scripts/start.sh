#!/usr/bin/env bash
# Sets up, builds and starts Quillmark.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default
cmake --build --preset default --target quillmark
exec build/default/app/quillmark "$@"
