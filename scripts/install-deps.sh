#!/bin/sh
# Installs the Debian packages Korvane needs to build and test, when missing,
# and generates the locale de_DE.UTF-8, whose decimal comma the tests use to
# check that numbers are read with '.' whatever the user's locale.
# Idempotent: does nothing when everything is there. Runs apt-get as root, or
# through sudo; without either it says what to install and stops.
# Usage: scripts/install-deps.sh [--fuzz]
set -e
PKGS="build-essential cmake pkg-config libfftw3-dev libopenblas-openmp-dev libgtest-dev libgmock-dev locales"
# --fuzz: also Debian's clang with its libFuzzer and sanitizer runtimes, for
# fuzz/run.sh only; the build and CI do not need them.
[ "$1" = "--fuzz" ] && PKGS="$PKGS clang libclang-rt-dev"
LOCALE="de_DE.UTF-8"

missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
have_locale() { locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\{0,1\}8'; }
need_locale=1
have_locale && need_locale=0
[ -z "$missing" ] && [ "$need_locale" -eq 0 ] && exit 0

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
  if [ "$need_locale" -eq 1 ]; then
    echo "The locale $LOCALE is not installed; the test of reading numbers under a locale with a" >&2
    echo "decimal comma will be skipped. To install it, run as root:" >&2
    echo "    apt-get install -y locales && echo '$LOCALE UTF-8' >> /etc/locale.gen && locale-gen" >&2
  fi
  # A missing locale only skips a test; missing packages stop the build.
  [ -n "$missing" ] && exit 1
  exit 0
fi

if [ -n "$missing" ]; then
  echo "Installing:$missing"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q $missing
fi
if [ "$need_locale" -eq 1 ]; then
  echo "Generating the locale $LOCALE"
  # Enable the line of /etc/locale.gen (commented out by default), or add it.
  if grep -q "^# *$LOCALE UTF-8" /etc/locale.gen 2>/dev/null; then
    $SUDO sed -i "s/^# *$LOCALE UTF-8/$LOCALE UTF-8/" /etc/locale.gen
  elif ! grep -q "^$LOCALE UTF-8" /etc/locale.gen 2>/dev/null; then
    echo "$LOCALE UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen
fi
