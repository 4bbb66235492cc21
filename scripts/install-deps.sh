#!/bin/sh
# Installs the Debian packages Korvane needs to build and test, when missing,
# and generates two locales the tests run under: de_DE.UTF-8, whose decimal
# comma checks that numbers are read with '.' whatever the user's locale, and
# tr_TR.ISO-8859-9, whose case rules ('I' lowers to a dotless i) check that
# tags and keywords are compared in plain ASCII.
# Idempotent: does nothing when everything is there. Runs apt-get as root, or
# through sudo; without either it says what to install and stops.
# Usage: scripts/install-deps.sh [--fuzz]
set -e
PKGS="build-essential cmake pkg-config libfftw3-dev libblas-dev liblapack-dev libgtest-dev libgmock-dev locales"
# --fuzz: also Debian's clang with its libFuzzer and sanitizer runtimes, for
# fuzz/run.sh only; the build and CI do not need them.
[ "$1" = "--fuzz" ] && PKGS="$PKGS clang libclang-rt-dev"
# Each locale as its /etc/locale.gen line, and as `locale -a` names it.
LOCALES="de_DE.UTF-8:UTF-8:de_DE.utf8 tr_TR:ISO-8859-9:tr_TR.iso88599"

missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
installed_locales=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | sed 's/utf-8$/utf8/')
need_locales=""
for l in $LOCALES; do
  shown=$(echo "${l##*:}" | tr 'A-Z' 'a-z')
  echo "$installed_locales" | grep -qx "$shown" || need_locales="$need_locales ${l%:*}"
done
[ -z "$missing" ] && [ -z "$need_locales" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  if [ -n "$missing" ]; then
    echo "Korvane needs these Debian packages, which are not installed:$missing" >&2
    echo "You are not root and sudo is not available. Ask an administrator to run, as root:" >&2
    echo "    apt-get update && apt-get install -y$missing" >&2
  fi
  for l in $need_locales; do
    line=$(echo "$l" | tr ':' ' ')
    echo "The locale ${l%%:*} is not installed; the tests that run under it will be skipped." >&2
    echo "To install it, run as root:" >&2
    echo "    apt-get install -y locales && echo '$line' >> /etc/locale.gen && locale-gen" >&2
  done
  # A missing locale only skips tests; missing packages stop the build.
  [ -n "$missing" ] && exit 1
  exit 0
fi

if [ -n "$missing" ]; then
  echo "Installing:$missing"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $missing
fi
if [ -n "$need_locales" ]; then
  for l in $need_locales; do
    line=$(echo "$l" | tr ':' ' ')
    echo "Generating the locale ${l%%:*}"
    # Enable the line of /etc/locale.gen (commented out by default), or add it.
    if grep -q "^# *$line\$" /etc/locale.gen 2>/dev/null; then
      $SUDO sed -i "s/^# *$line\$/$line/" /etc/locale.gen
    elif ! grep -q "^$line\$" /etc/locale.gen 2>/dev/null; then
      echo "$line" | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
  done
  $SUDO locale-gen
fi
