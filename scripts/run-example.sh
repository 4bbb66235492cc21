#!/bin/sh
# Installs what is missing, builds the program (not the tests), and runs the
# example analysis (silicon, see examples/README.md).
set -e
cd "$(dirname "$0")/.."
sh scripts/build.sh korvane
./build/korvane examples/silicon/silicon.prf </dev/null
