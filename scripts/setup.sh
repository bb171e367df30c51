#!/usr/bin/env bash
# Installs the Debian packages Quillmark needs to build, test and run. This is the only list of them.
set -euo pipefail

packages=(
  # toolchain
  cmake ninja-build g++ pkg-config
  # window
  qt6-base-dev fonts-wine
  # database access
  unixodbc unixodbc-dev tdsodbc
  # crash reports: unwinding, line numbers, disassembly; the mail hand-off
  libunwind-dev libdw-dev libcapstone-dev xdg-utils
  # Windows resource script check
  binutils-mingw-w64-x86-64
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
