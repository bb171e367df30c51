#!/usr/bin/env bash
# Installs the Debian packages Quillmark needs to build, test and run. This is the only list of them.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config
  # window
  qt6-base-dev fonts-wine
  # the window's screenshot: a virtual X server, a window manager for the title bar, capture tools
  xvfb icewm x11-utils imagemagick
  # database access
  unixodbc unixodbc-dev tdsodbc
  # crash reports: unwinding, line numbers, disassembly; the mail hand-off
  libunwind-dev libdw-dev libcapstone-dev xdg-utils
  # Windows resource script check
  binutils-mingw-w64-x86-64
  # tests and benchmarks; MinGW proves the libraries still build for Windows
  googletest libgtest-dev libgmock-dev libbenchmark-dev g++-mingw-w64-x86-64-posix
  # the run's benchmark compares a Python script
  python3-pyodbc
)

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
