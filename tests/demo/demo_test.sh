#!/usr/bin/env bash
# Runs scripts/demo.sh as scripts/start.sh does, with a window that presses Start offscreen in place
# of Quillmark, and compares the before/after it prints with what the demo table must give.
#   demo_test.sh SOURCE-DIR BUILD-DIR DEMO-WINDOW EXPECTED-REPORT
set -euo pipefail
source_dir=$1 build=$2 window=$3 expected=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The user's own settings, which the demo must leave alone, and a folder for its throwaway one.
mkdir -p "$work/config" "$work/tmp" "$work/runtime"
chmod 700 "$work/runtime"
printf '[frmMain]\r\nedtServer_Text=my own server\r\n' >"$work/config/quillmark.txt"
cp "$work/config/quillmark.txt" "$work/own.txt"

# Code page 1252 from the locale's name (LANG: LC_ALL would make bash warn where it is not installed).
if ! env -u LC_ALL -u LC_CTYPE LANG=en_US.UTF-8 HOME="$work" XDG_CONFIG_HOME="$work/config" \
  XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp" QT_QPA_PLATFORM=offscreen timeout 240 "$source_dir/scripts/demo.sh" "$build" "$window" >"$work/out.txt"; then
  cat "$work/out.txt"
  echo "the demo failed" >&2
  exit 1
fi
cmp "$work/own.txt" "$work/config/quillmark.txt" || { echo "the user's own settings changed" >&2; exit 1; }
[ -z "$(ls -A "$work/tmp")" ] || { echo "the demo left files behind: $(ls "$work/tmp")" >&2; exit 1; }
sed -n '/^[0-9]* of the [0-9]* rows/,$p' "$work/out.txt" >"$work/report.txt"
diff -u "$expected" "$work/report.txt" || { echo "the before/after differs from $expected" >&2; exit 1; }
