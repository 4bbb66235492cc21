#!/bin/sh
# Builds the fuzz targets into build-fuzz/ and runs them side by side.
#   fuzz/run.sh [seconds] [target ...]
# seconds: run time of each target (default 600); targets: data_set,
# conditions, densities (default all three). Each target starts from its
# seeds (fuzz/seeds/<target>, the examples, the regression inputs) and keeps
# its growing corpus in build-fuzz/corpus/<target>; crashing inputs land in
# build-fuzz/artifacts/<target>/. Copy every one of them into
# fuzz/regressions/<target>/ once it is fixed: the test suite replays them.
set -e
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-600}
[ $# -gt 0 ] && shift
TARGETS=${*:-"data_set conditions densities"}
JOBS=${FUZZ_BUILD_JOBS:-4}

scripts/install-deps.sh --fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVANE_FUZZ=ON \
  -DKORVANE_TESTS=OFF -DKORVANE_BENCH=OFF >/dev/null
for t in $TARGETS; do cmake --build build-fuzz -j"$JOBS" --target "fuzz_$t"; done

# The "mem" reader's seeds carry the format byte (0: "mem") before the file.
seed_examples() {
  for f in examples/*/*.mem; do
    out="$1/example-$(basename "$f")"
    { printf '\000'; cat "$f"; } >"$out"
  done
}

pids=""
for t in $TARGETS; do
  corpus=build-fuzz/corpus/$t
  artifacts=build-fuzz/artifacts/$t
  mkdir -p "$corpus" "$artifacts"
  for d in fuzz/seeds/$t fuzz/regressions/$t; do
    [ -d "$d" ] && cp -f "$d"/* "$corpus"/ 2>/dev/null || true
  done
  case $t in
    data_set) seed_examples "$corpus" ;;
    conditions) cp -f examples/*/*.prf tests/fixtures/conditions/*.prf "$corpus"/ ;;
  esac
  OMP_NUM_THREADS=1 ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    nice -n 10 build-fuzz/fuzz_$t -max_total_time="$SECONDS_EACH" -max_len=65536 -timeout=20 \
    -rss_limit_mb=2048 -artifact_prefix="$artifacts/" "$corpus" </dev/null >"build-fuzz/$t.log" 2>&1 &
  pids="$pids $!"
  echo "fuzz_$t: pid $!, log build-fuzz/$t.log"
done
status=0
for p in $pids; do wait "$p" || status=1; done
for t in $TARGETS; do
  echo "== $t"
  grep -E "^#[0-9]+ +DONE|ERROR|SUMMARY" "build-fuzz/$t.log" | tail -3
  ls "build-fuzz/artifacts/$t" 2>/dev/null | head
done
exit $status
