#!/usr/bin/env bash
# Installs the Debian packages vorlo needs (when missing): by default only what building and
# playing need; with --tests also the test, benchmark and cross-build tools and test data.
set -euo pipefail
pkgs=(cmake g++ make pkg-config libasound2-dev libflac-dev libsoxr-dev
      gcc-m68k-linux-gnu binutils-m68k-linux-gnu python3)
if [ "${1:-}" = "--tests" ]; then
  pkgs+=(libgtest-dev libgmock-dev libbenchmark-dev lhasa jlha-utils ancient openmpt123 xmp
         openjdk-17-jdk-headless
         tecnoballz-data freedroid-data sox flac
         g++-mingw-w64-x86-64 wine wine64)
  pkgs+=(clang-14 libclang-rt-14-dev)  # fuzz/: clang with libFuzzer and the sanitizer runtimes
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
