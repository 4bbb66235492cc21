#!/bin/sh
# Runs every example under each algorithm that runs on it and keeps the result
# files, so that a change meant to leave results alone can be checked:
#   tools/record_results.sh OUTDIR [KORVANE]      record
#   tools/record_results.sh --compare DIR1 DIR2   compare two records
# Densities, feedback and distribution files must be byte-identical; the
# report must be identical once the lines carrying dates and times are masked.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)

# Masks the temporary folder of the run, elapsed times, dates and clock times.
mask() {
  sed -E 's|/tmp/tmp\.[A-Za-z0-9]+|WORK|g' "$1" |
    grep -v -i -E '= +[0-9.]+ s$|[0-9]+ h +[0-9]+ m +[0-9]+ s|elapsed|date|[0-9]{2}:[0-9]{2}:[0-9]{2}'
}

if [ "${1:-}" = "--compare" ]; then
  a=$2; b=$3; status=0
  for f in $(cd "$a" && find . -type f | sort); do
    if [ ! -f "$b/$f" ]; then echo "missing in $b: $f"; status=1; continue; fi
    case "$f" in
      *.out|*.log)
        mask "$a/$f" > /tmp/record_results_a.$$
        mask "$b/$f" > /tmp/record_results_b.$$
        cmp -s /tmp/record_results_a.$$ /tmp/record_results_b.$$ || { echo "differs (masked): $f"; status=1; }
        rm -f /tmp/record_results_a.$$ /tmp/record_results_b.$$ ;;
      *) cmp -s "$a/$f" "$b/$f" || { echo "differs: $f"; status=1; } ;;
    esac
  done
  for f in $(cd "$b" && find . -type f | sort); do
    [ -f "$a/$f" ] || { echo "missing in $a: $f"; status=1; }
  done
  [ $status -eq 0 ] && echo "identical"
  exit $status
fi

out=${1:?usage: record_results.sh OUTDIR [KORVANE]}
# The program reads its tables from beside the executable.
exe=${2:-$here/build/korvane}
mkdir -p "$out"
out=$(cd "$out" && pwd)

run() {  # run NAME DIR FILE
  name=$1; dir=$2; file=$3
  ( cd "$dir" && OMP_NUM_THREADS=2 OMP_WAIT_POLICY=PASSIVE LC_ALL=C \
      "$exe" "$file" </dev/null >"$dir/screen.log" 2>&1; echo "exit $?" >>"$dir/screen.log" )
  mkdir -p "$out/$name"
  cp "$dir/screen.log" "$out/$name/"
  for f in "$dir"/*.out "$dir"/*.pgrid "$dir"/*.fba "$dir"/*_eps.raw; do
    [ -f "$f" ] && cp "$f" "$out/$name/"
  done
}

work=$(mktemp -d)
for ex in "$here"/examples/*/; do
  ex=${ex%/}; base=$(basename "$ex")
  for p in "$ex"/*.prf "$ex"/*.alb; do
    [ -f "$p" ] || continue
    case "$p" in
      *.prf)
        for alg in 0 1 2; do
          d="$work/$base-alg$alg"; rm -rf "$d"; cp -r "$ex" "$d"
          # The algorithm is the first value after the "Optimization algorithm" comment block.
          awk -v alg=$alg '
            /^# Optimization algorithm/ {inblk=1}
            inblk && !/^#/ && NF>0 {print alg; inblk=0; next}
            {print}' "$p" > "$d/$(basename "$p")"
          run "$base-alg$alg" "$d" "$(basename "$p")"
        done ;;
      *.alb)
        d="$work/$base-alb"; rm -rf "$d"; cp -r "$ex" "$d"
        run "$base-alb" "$d" "$(basename "$p")" ;;
    esac
  done
done
rm -rf "$work"
echo "recorded in $out"
