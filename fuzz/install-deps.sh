#!/bin/sh
# Installs what the fuzz targets need beyond the normal build: Debian's clang
# with its libFuzzer and sanitizer runtimes. Only fuzz/run.sh calls this; the
# normal build and CI do not need clang.
set -e
PKGS="clang libclang-rt-dev"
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
