#!/bin/sh
# Installs what is missing, builds, and runs the example analysis.
set -e
cd "$(dirname "$0")/.."
sh scripts/build.sh
./build/korvane </dev/null
