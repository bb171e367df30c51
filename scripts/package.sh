#!/usr/bin/env bash
# Builds the Debian packages the Debian way (debian/, dpkg-buildpackage), from a copy of the
# sources, so that the checkout stays clean and the packages land in one folder:
#   scripts/package.sh [--install] [FOLDER]   FOLDER: where the packages go (build/package)
# makes FOLDER/quillmark_<version>_amd64.deb and its debug information, quillmark-dbgsym_....deb.
# --install then installs quillmark with apt (through sudo unless run as root).
set -euo pipefail
cd "$(dirname "$0")/.."
install=false
case "${1:-}" in
  --install) install=true; shift ;;
  -*) echo "usage: scripts/package.sh [--install] [FOLDER]" >&2; exit 2 ;;
esac
out=$(realpath -m "${1:-build/package}")
scripts/setup.sh

# The sources as they are, without builds or the leftovers of a dpkg-buildpackage run in place.
# Only what an earlier run left is removed: FOLDER may hold other things.
rm -rf "$out/src" "$out"/quillmark*_amd64.* "$out/build.log"
mkdir -p "$out/src"
tar -cf - --exclude=./build --exclude=./.git --exclude=./.cache --exclude='./obj-*' \
  --exclude=./debian/.debhelper --exclude=./debian/quillmark --exclude=./debian/quillmark-dbgsym \
  --exclude=./debian/tmp --exclude=./debian/files --exclude='./debian/*.substvars' \
  --exclude=./debian/debhelper-build-stamp . | tar -xf - -C "$out/src"

export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:-parallel=$(nproc)}"
(cd "$out/src" && dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1 ||
  { tail -n 60 "$out/build.log" >&2; echo "package.sh: dpkg-buildpackage failed; all of it in $out/build.log" >&2; exit 1; }
rm -rf "$out/src"
ls -l "$out"/*.deb

if $install; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get install -y "$out"/quillmark_*_amd64.deb
fi
