#!/usr/bin/env bash
# Rebuilds convert/generated from Microsoft's best-fit files and the locale list.
# usage: tools/regenerate-tables.sh [CODEPAGE_DIR] [LOCALE_TSV]
set -euo pipefail
cd "$(dirname "$0")/.."
codepages=${1:-../shared/codepages}
locales=${2:-../shared/acp-by-locale.tsv}
cmake --preset default >/dev/null
cmake --build --preset default --target codepage-gen
build/default/tools/codepage-gen "$codepages" "$locales" convert/generated
