#!/bin/sh
# Gives a program its function names back after stripping, as MiniDebugInfo: the symbols of its
# functions (those the dynamic table lacks), xz-compressed into a section .gnu_debugdata, which
# libdw reads. Crash reports made without the -dbgsym package then still name the functions.
#   minidebuginfo.sh save PROGRAM WORK   before dh_strip: keeps the function symbols in WORK
#   minidebuginfo.sh add  PROGRAM WORK   after dh_strip: adds them to the stripped PROGRAM
set -eu
action=$1 program=$2 work=$3
name=$(basename "$program")
case $action in
save)
  mkdir -p "$work"
  nm -D --format=posix --defined-only "$program" | awk '{ print $1 }' | sort >"$work/$name.dynamic"
  nm --format=posix --defined-only "$program" | awk '$2 ~ /^[TtWw]$/ { print $1 }' | sort -u >"$work/$name.functions"
  comm -13 "$work/$name.dynamic" "$work/$name.functions" >"$work/$name.keep"
  objcopy --only-keep-debug "$program" "$work/$name.debug"
  objcopy --strip-all --remove-section=.gdb_index --remove-section=.comment \
    --keep-symbols="$work/$name.keep" "$work/$name.debug" "$work/$name.mini"
  xz --force --threads=1 "$work/$name.mini"
  ;;
add)
  objcopy --add-section .gnu_debugdata="$work/$name.mini.xz" "$program"
  ;;
*) echo "usage: minidebuginfo.sh save|add PROGRAM WORK" >&2; exit 2 ;;
esac
