#!/bin/sh
# Installs what is missing, builds, and runs the example analysis (silicon, see examples/README.md).
set -e
cd "$(dirname "$0")/.."
sh scripts/build.sh
./build/korvane examples/silicon/silicon.prf </dev/null
