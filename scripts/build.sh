#!/bin/sh
# Installs what is missing and builds Korvane (Release) into ./build: every
# target, or only the one named (sh scripts/build.sh korvane).
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" ${1:+--target "$1"}
