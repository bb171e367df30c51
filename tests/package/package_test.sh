#!/usr/bin/env bash
# The checks of the Debian package. The first makes it; the others look at what it made.
#   package_test.sh build    WORK BUILD-DIR    VERSION NAME:STAMPED...
#   package_test.sh CHECK    WORK STAMP-CHECK  VERSION NAME:STAMPED...   CHECK: files depends checksum metadata
set -euo pipefail
check=$1 work=$2 tool=$3 version=$4
shift 4
programs=() stamped=()
for p in "$@"; do
  programs+=("${p%:*}")
  [ "${p##*:}" = 1 ] && stamped+=("${p%:*}")
done
deb=$work/quillmark_${version}_amd64.deb
root=$work/root
fail() { echo "$*" >&2; exit 1; }

case $check in
build)
  rm -rf "$work"
  mkdir -p "$work"
  cpack -G DEB --config "$tool/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack failed"; }
  [ -f "$deb" ] || fail "no $deb; made: $(ls "$work")"
  dpkg-deb -x "$deb" "$root"
  echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
  ;;
files)
  expected=$(
    for p in "${programs[@]}"; do echo "./usr/bin/$p"; done
    printf '%s\n' ./usr/share/applications/com.brenlow.Quillmark.desktop \
      ./usr/share/metainfo/com.brenlow.Quillmark.metainfo.xml \
      ./usr/share/icons/hicolor/scalable/apps/quillmark.svg \
      ./usr/share/icons/hicolor/48x48/apps/quillmark.png
  )
  actual=$(dpkg-deb -c "$deb" | awk '$6 !~ /\/$/ { print $6 }')
  diff -u <(sort <<<"$expected") <(sort <<<"$actual") || fail "the package holds other files than these"
  # Everything belongs to root; programs can be run by all, the rest read.
  dpkg-deb -c "$deb" | awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' || fail "files not owned by root"
  for p in "${programs[@]}"; do
    [ "$(stat -c %a "$root/usr/bin/$p")" = 755 ] || fail "usr/bin/$p is not mode 755"
  done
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
  [ ${#stamped[@]} -gt 0 ] || fail "no program of the package carries a checksum"
  "$tool" "${stamped[@]/#/$root/usr/bin/}"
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
