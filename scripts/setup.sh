#!/usr/bin/env bash
# Installs the Debian packages Quillmark needs to build, test and run. This is the only list of them.
#   scripts/setup.sh             what building, testing and running need
#   scripts/setup.sh --windows   also Wine, which runs the Windows build's tests (it is large)
set -euo pipefail

packages=(
  # toolchain, and the formatter whose check the tests run
  cmake ninja-build g++ pkg-config clang-format
  # window; Qt's platform layer gives screens and windows in the window system's own pixels
  qt6-base-dev qt6-base-private-dev libxcb1-dev fonts-wine
  # the window's screenshot: a virtual X server, a window manager for the title bar, capture tools
  xvfb icewm x11-utils imagemagick
  # desktop tests: driving the window, reading it as a screen reader does, a headless Wayland desktop
  xdotool dbus-daemon at-spi2-core libatspi2.0-dev weston qt6-wayland
  # database access
  unixodbc unixodbc-dev tdsodbc
  # the stand-in's integrated logins (GSS-API) and encryption (GnuTLS, as FreeTDS's own); the tests'
  # Kerberos realm of their own (KDC, kadmin.local, kinit) and certificate (certtool)
  libkrb5-dev libgnutls28-dev krb5-kdc krb5-admin-server krb5-user gnutls-bin
  # crash reports: unwinding, line numbers, disassembly; the mail hand-off
  libunwind-dev libdw-dev libcapstone-dev xdg-utils
  # the program file's checksum (CRC-32)
  zlib1g-dev
  # Windows resource script check
  binutils-mingw-w64-x86-64
  # the Debian package: built by debhelper, manual pages from the programs' help, the stripped
  # programs' function names compressed (xz), its icon drawn from SVG; the checks of the package,
  # its desktop entry and metadata, its manual pages, and the crash report of its stripped program
  # on a virtual X server
  librsvg2-bin dpkg-dev debhelper help2man xz-utils lintian man-db desktop-file-utils appstream
  # tests and benchmarks; MinGW proves the libraries still build for Windows
  googletest libgtest-dev libgmock-dev libbenchmark-dev g++-mingw-w64-x86-64-posix
  # the command-line parser of quillmark-run (header-only)
  libcli11-dev
  # the run's benchmark compares a Python script
  python3-pyodbc
)
case "${1:-}" in
  --windows) packages+=(wine64) ;; # the Windows build's tests run under it (tests/windows)
  "") ;;
  *) echo "usage: scripts/setup.sh [--windows]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if [ ${#missing[@]} -gt 0 ] || ! odbcinst -q -d -n FreeTDS >/dev/null 2>&1; then
    command -v sudo >/dev/null || { echo "setup.sh: run as root or install sudo to install: ${missing[*]}" >&2; exit 1; }
  fi
  sudo=(sudo)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# The driver registers itself unless debconf was told otherwise; the tests find it by the name "FreeTDS".
if ! odbcinst -q -d -n FreeTDS >/dev/null 2>&1; then
  "${sudo[@]}" odbcinst -i -d -f /usr/share/tdsodbc/odbcinst.ini
fi
