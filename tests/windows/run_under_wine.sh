#!/usr/bin/env bash
# Runs cross-compiled test programs under Wine in a throwaway prefix.
#   run_under_wine.sh create PREFIX | run PREFIX PROGRAM.exe [ARGUMENT...] | remove PREFIX
#   run_under_wine.sh expect PREFIX STATUS PATTERN PROGRAM.exe [ARGUMENT...]
# `expect` runs a program as a script would: it must end with STATUS, and PATTERN (grep -E) must be
# on its standard output when STATUS is 0, else on its standard error with nothing on the output.
# Exits 77 (skipped) when Wine is not installed: scripts/setup.sh --windows installs it.
set -euo pipefail
wine=/usr/lib/wine/wine64
action=$1 prefix=$2
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -x "$wine" ]; then
  echo "Wine is missing: the Windows tests are skipped (scripts/setup.sh --windows installs it)"
  exit 77
fi
case $action in
create)
  rm -rf "$prefix"
  start=$(date +%s%N)
  "$wine" wineboot --init
  /usr/lib/wine/wineserver -w
  echo "Wine prefix made in $((($(date +%s%N) - start) / 1000000)) ms"
  ;;
run)
  shift 2
  [ -d "$prefix" ] || { echo "no Wine prefix at $prefix" >&2; exit 1; }
  if [ -n "${QUILLMARK_DECODE_DIFFERENCES:-}" ]; then mkdir -p "$QUILLMARK_DECODE_DIFFERENCES"; fi
  # Windows programs end their lines in CR LF; ctest's log reads better without the CR.
  "$wine" "$@" --gtest_brief=1 2>&1 | tr -d '\r'
  ;;
expect)
  status=$3 pattern=$4
  shift 4
  [ -d "$prefix" ] || { echo "no Wine prefix at $prefix" >&2; exit 1; }
  out=$(mktemp) err=$(mktemp)
  trap 'rm -f "$out" "$err"' EXIT
  rc=0
  "$wine" "$@" >"$out" 2>"$err" </dev/null || rc=$?
  sed -i 's/\r$//' "$out" "$err"
  echo "exit status $rc; standard output:"; cat "$out"
  echo "standard error:"; cat "$err"
  [ "$rc" -eq "$status" ] || { echo "expected exit status $status" >&2; exit 1; }
  if [ "$status" -eq 0 ]; then
    grep -Eq -e "$pattern" "$out" || { echo "standard output lacks /$pattern/" >&2; exit 1; }
  else
    [ ! -s "$out" ] || { echo "expected nothing on standard output" >&2; exit 1; }
    grep -Eq -e "$pattern" "$err" || { echo "standard error lacks /$pattern/" >&2; exit 1; }
  fi
  ;;
remove)
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$prefix"
  ;;
esac
