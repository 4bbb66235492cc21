#!/bin/sh
# Installs the Debian packages Korvane needs to build and test, when missing.
# Idempotent and quiet when everything is already there.
# Usage: scripts/install-deps.sh [--fuzz]
set -e
PKGS="build-essential cmake pkg-config libfftw3-dev libopenblas-openmp-dev libgtest-dev libgmock-dev"
# --fuzz: also Debian's clang with its libFuzzer and sanitizer runtimes, for
# fuzz/run.sh only; the build and CI do not need them.
[ "$1" = "--fuzz" ] && PKGS="$PKGS clang libclang-rt-dev"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing:$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing >/dev/null
