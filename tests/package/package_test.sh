#!/usr/bin/env bash
# The checks of the Debian package. The first makes it (scripts/package.sh, from a copy of the
# sources); the others look at what it made.
#   package_test.sh build    WORK SOURCE-DIR   VERSION NAME:STAMPED...
#   package_test.sh CHECK    WORK STAMP-CHECK  VERSION NAME:STAMPED...
#   CHECK: files depends checksum stripped lintian manpages help crash_report metadata
set -euo pipefail
check=$1 work=$2 tool=$3 version=$4
shift 4
programs=() stamped=()
for p in "$@"; do
  programs+=("${p%:*}")
  [ "${p##*:}" = 1 ] && stamped+=("${p%:*}")
done
deb=$work/quillmark_${version}_amd64.deb
dbgsym=$work/quillmark-dbgsym_${version}_amd64.deb
root=$work/root          # the package alone
full=$work/root-debug    # the package and its debug package
fail() { echo "$*" >&2; exit 1; }

case $check in
build)
  rm -rf "$work"
  "$tool/scripts/package.sh" "$work"
  for f in "$deb" "$dbgsym"; do [ -f "$f" ] || fail "no $f; made: $(ls "$work")"; done
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -x "$deb" "$full"
  dpkg-deb -x "$dbgsym" "$full"
  for f in "$deb" "$dbgsym"; do echo "$(basename "$f"): $(stat -c %s "$f") bytes"; done
  ;;
files)
  expected=$(
    for p in "${programs[@]}"; do
      echo "./usr/bin/$p"
      echo "./usr/share/man/man1/$p.1.gz"
    done
    printf '%s\n' ./usr/share/applications/com.brenlow.Quillmark.desktop \
      ./usr/share/metainfo/com.brenlow.Quillmark.metainfo.xml \
      ./usr/share/icons/hicolor/scalable/apps/quillmark.svg \
      ./usr/share/icons/hicolor/48x48/apps/quillmark.png \
      ./usr/share/doc/quillmark/changelog.gz ./usr/share/doc/quillmark/copyright
  )
  actual=$(dpkg-deb -c "$deb" | awk '$6 !~ /\/$/ { print $6 }')
  diff -u <(sort <<<"$expected") <(sort <<<"$actual") || fail "the package holds other files than these"
  # Everything belongs to root; programs can be run by all, the rest read.
  dpkg-deb -c "$deb" | awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' || fail "files not owned by root"
  for p in "${programs[@]}"; do
    [ "$(stat -c %a "$root/usr/bin/$p")" = 755 ] || fail "usr/bin/$p is not mode 755"
  done
  grep -q '^License: Expat' "$root/usr/share/doc/quillmark/copyright" || fail "the copyright file names no MIT (Expat) licence"
  ;;
depends)
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g')
  # The package of a library file, by its path as dpkg knows it (/lib is /usr/lib here).
  owner() {
    local real
    real=$(realpath "$1")
    for path in "$1" "$real" "${real#/usr}"; do
      dpkg -S "$path" 2>/dev/null | head -n1 | cut -d: -f1 && return
    done
    fail "no package holds $1"
  }
  # Each library a program names itself, beside what is reached only at run time.
  direct=()
  for p in "${programs[@]}"; do
    program=$root/usr/bin/$p
    for lib in $(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }'); do
      path=$(ldd "$program" | awk -v l="$lib" '$1 == l && $2 == "=>" { print $3 } index($1, "/" l) { print $1 }')
      [ -n "$path" ] || fail "$p: $lib not found"
      direct+=("$(owner "$path")")
    done
  done
  for n in tdsodbc xdg-utils "${direct[@]}"; do
    grep -qx "$n" <<<"$names" || fail "Depends lacks $n"
  done
  ;;
checksum)
  # The programs as installed: stripped, then stamped.
  [ ${#stamped[@]} -gt 0 ] || fail "no program of the package carries a checksum"
  "$tool" "${stamped[@]/#/$root/usr/bin/}"
  ;;
stripped)
  # No debug information in the programs, their function names kept (.gnu_debugdata), and the
  # debug package holding each program's by its build id, built as dpkg-buildflags says.
  for p in "${programs[@]}"; do
    program=$root/usr/bin/$p
    sections=$(readelf -SW "$program")
    ! grep -q '\.debug_info' <<<"$sections" || fail "$p still holds its debug information"
    ! grep -q ' \.symtab ' <<<"$sections" || fail "$p still holds its symbol table"
    grep -q '\.gnu_debugdata' <<<"$sections" || fail "$p lost its function names (no .gnu_debugdata)"
    id=$(readelf -n "$program" | awk '/Build ID/ { print $3 }')
    debug=$full/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    [ -f "$debug" ] || fail "quillmark-dbgsym has no $debug for $p"
    grep -q '\.debug_info' <<<"$(readelf -SW "$debug")" || fail "$debug holds no debug information"
    # Read whole first: grep -q would end the pipe early, which pipefail takes for a failure.
    dynamic=$(readelf -d "$program") segments=$(readelf -lW "$program") header=$(readelf -hW "$program")
    symbols=$(nm -D "$program")
    grep -q 'BIND_NOW' <<<"$dynamic" || fail "$p is not linked with -z now"
    grep -q GNU_RELRO <<<"$segments" || fail "$p has no RELRO segment"
    grep -q 'DYN (Position-Independent Executable' <<<"$header" || fail "$p is not PIE"
    grep -q '__.*_chk@' <<<"$symbols" || fail "$p calls no fortified functions (_FORTIFY_SOURCE)"
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$p has no stack protector"
  done
  ;;
lintian)
  # Nothing at all, pedantic and informational tags included. A tag that is the tool's mistake is
  # overridden, with its reason, in debian/quillmark.lintian-overrides (there is none now; once,
  # the compiler stored the literal " more" as the bytes " mor" and an "e", and lintian took "mor"
  # for a misspelling: "quillmark: spelling-error-in-binary mor more [usr/bin/quillmark-run]").
  out=$(lintian --pedantic --display-info --tag-display-limit 0 "$deb" "$dbgsym" 2>&1 |
    grep -v '^running with root privileges is not recommended!$' || true)
  echo "lintian --pedantic --display-info: ${out:-no tags}"
  [ -z "$out" ] || fail "lintian has something to say"
  ;;
manpages)
  for p in "${programs[@]}"; do
    page=$root/usr/share/man/man1/$p.1.gz
    gzip -t "$page" || fail "$page is not gzipped"
    text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$work/man.err")
    [ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "$p.1: groff warns"; }
    for heading in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
      grep -q "^$heading" <<<"$text" || fail "$p.1 has no $heading section"
    done
    grep -q -- "--version" <<<"$text" || fail "$p.1 does not list --version: not made from the help"
    grep -q "$version" <<<"$text" || fail "$p.1 does not name version $version"
  done
  ;;
help)
  # --help and --version answer without a display and without a Qt platform.
  for p in "${programs[@]}"; do
    for option in --help --version; do
      rc=0
      out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/$p" "$option" </dev/null) || rc=$?
      [ $rc -eq 0 ] || fail "$p $option ended with status $rc"
      case $option in
      --help) grep -q "^Usage: $p" <<<"$out" || fail "$p --help printed no usage: $out" ;;
      --version) [ "$out" = "$p $version" ] || fail "$p --version printed \"$out\"" ;;
      esac
    done
  done
  ;;
crash_report)
  # The stripped, stamped program started on a virtual X server (past its checksum, into its
  # message loop), killed by SIGSEGV: its report names the functions of its own frames, and with
  # the debug package beside it gives their source lines too.
  command -v xvfb-run >/dev/null || fail "xvfb-run is missing (scripts/setup.sh installs xvfb)"
  xvfb-run -a bash "$0" crash_once "$work" "$full" "$version" >"$work/report-debug.txt" ||
    { cat "$work/report-debug.txt"; fail "no report with the debug package"; }
  xvfb-run -a bash "$0" crash_once "$work" "$root" "$version" >"$work/report-plain.txt" ||
    { cat "$work/report-plain.txt"; fail "no report without the debug package"; }
  for frame in 'main' 'quillmark::app::runMainWindow(quillmark::crashreport::Application&)'; do
    for report in debug plain; do
      grep -qF " $frame" "$work/report-$report.txt" || { cat "$work/report-$report.txt"; fail "the report ($report) has no frame $frame"; }
    done
  done
  grep -Eq 'runMainWindow\(.*\) \(Startup\.cpp:[0-9]+\)$' "$work/report-debug.txt" ||
    { cat "$work/report-debug.txt"; fail "with the debug package, the report gives no source line of runMainWindow"; }
  grep -Eq ' quillmark\+0x[0-9a-f]+ main \(main\.cpp:[0-9]+\)$' "$work/report-debug.txt" ||
    fail "with the debug package, the report gives no source line of main"
  grep -Eq ' quillmark\+0x[0-9a-f]+ main$' "$work/report-plain.txt" ||
    { cat "$work/report-plain.txt"; fail "without the debug package, main's frame is not address and name"; }
  grep -n -A12 '^call stack:' "$work/report-debug.txt"
  ;;
crash_once)
  # Inside xvfb-run: WORK ROOT VERSION as the arguments; prints the report.
  program=$tool/usr/bin/quillmark
  home=$(mktemp -d "$work/crash.XXXXXX")
  export XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config QT_QPA_PLATFORM=xcb
  mkdir -p "$XDG_CONFIG_HOME"
  # Its own session and process group, so that the box process the crash starts ends with it.
  setsid "$program" >"$home/log" 2>&1 &
  pid=$!
  trap 'kill -- -$pid 2>/dev/null || true' EXIT
  timeout 60 xdotool search --sync --onlyvisible --name 'Another Brenlow Software Tool' >/dev/null ||
    fail "the window did not show within 60 s: $(cat "$home/log")"
  kill -SEGV "$pid"
  report=$XDG_DATA_HOME/Quillmark/bugreport.txt
  # The report is written whole, its last section being the hardware with the screen.
  for _ in $(seq 600); do
    grep -q '^screen ' "$report" 2>/dev/null && break
    sleep 0.1
  done
  grep -q '^screen ' "$report" 2>/dev/null || fail "no whole report in $report within 60 s: $(cat "$home/log")"
  cat "$report"
  ;;
metadata)
  desktop=$root/usr/share/applications/com.brenlow.Quillmark.desktop
  metainfo=$root/usr/share/metainfo/com.brenlow.Quillmark.metainfo.xml
  desktop-file-validate "$desktop"
  appstreamcli validate --no-net "$metainfo"
  key() { sed -n "s/^$1=//p" "$desktop"; }
  [ -x "$root/usr/bin/$(key Exec)" ] || fail "Exec=$(key Exec) is not a program of the package"
  icon=$(key Icon)
  [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon"
  png=$root/usr/share/icons/hicolor/48x48/apps/$icon.png
  # A PNG starts with its signature and the header chunk, whose first fields are width and height.
  [ "$(od -An -tx1 -N24 "$png" | tr -d ' \n')" = 89504e470d0a1a0a0000000d4948445200000030""00000030 ] ||
    fail "$icon.png is not a 48 by 48 PNG"
  grep -q '<launchable type="desktop-id">com.brenlow.Quillmark.desktop</launchable>' "$metainfo" ||
    fail "the metadata does not name the desktop entry"
  ;;
*) fail "unknown check $check" ;;
esac
