#!/usr/bin/env bash
# The full-run benchmark: generates two rater workloads with gen.py, runs
# korvant and the plain-awk program reference.awk on each, checks that the
# two ratings files are identical, and reports time, lines per second and
# peak memory; then times the counting pass alone (bench/count_lines.cpp,
# built here with the C++ compiler) against wc -l.
#   workload "default": gen.py defaults (8 ratings a line)
#   workload "variant": gen.py --items 20 --crlf --missing 0.2
# gen.py and reference.awk are taken from ../shared/bench beside the
# repository (KORVANT_BENCH_DIR=folder names another place). Last line: the
# larger of the two ratios of korvant's time to awk's.
#   bench/run_bench.sh [lines] [korvant binary]     (ROUNDS=n: runs per program, default 3)
# korvant runs with every processor and, again, with KORVANT_THREADS=1;
# THREADS="2 4 8" adds its time for each of those values. The last two
# lines: the larger ratio on one thread, then the larger with every
# processor.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
lines=${1:-1000000}
korvant=$(cd "$(dirname "${2:-$root/build/korvant}")" && pwd)/$(basename "${2:-korvant}")
[ -x "$korvant" ] || { echo "run_bench: no korvant binary at $korvant (build first)" >&2; exit 2; }
awk_bin=$(command -v mawk || true)
[ -n "$awk_bin" ] || { echo "run_bench: mawk is not installed" >&2; exit 2; }

# ../shared/bench from the repository root; in a linked worktree, from the
# root of the main checkout.
bench_dir=""
candidates=("${KORVANT_BENCH_DIR:-}" "$root/../shared/bench")
if common=$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null); then
  candidates+=("$(dirname "$common")/../shared/bench")
fi
for dir in "${candidates[@]}"; do
  if [ -n "$dir" ] && [ -f "$dir/gen.py" ] && [ -f "$dir/reference.awk" ]; then
    bench_dir=$(cd "$dir" && pwd)
    break
  fi
done
if [ -z "$bench_dir" ]; then
  echo "run_bench: gen.py and reference.awk not found in $root/../shared/bench" \
       "(set KORVANT_BENCH_DIR to their folder)" >&2
  exit 2
fi
gen_py=$bench_dir/gen.py
reference=$bench_dir/reference.awk

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rounds=${ROUNDS:-3}  # each program runs this many times, in turns; the best run counts

run_once() {  # label, command...: keeps the best seconds and its peak kB
  local label=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time.$label" "$@" >"$work/out.$label" 2>&1
  read -r secs kb < "$work/time.$label"
  local best; eval "best=\${secs_$label:-}"
  if [ -z "$best" ] || [ "$(echo "$secs < $best" | bc -l)" = 1 ]; then
    eval "secs_$label=$secs; kb_$label=$kb"
  fi
}

report() {  # label: prints the best seconds, lines per second and peak kB (korvant1: one thread)
  local label=$1 secs kb
  eval "secs=\$secs_$label; kb=\$kb_$label"
  printf '%-10s %8.2f s  %12.0f lines/s  %8d kB peak\n' "$label" "$secs" \
    "$(echo "$lines / ($secs + 0.0001)" | bc -l)" "$kb"
}

best_of() {  # rounds, command...: the best wall time in seconds
  local rounds=$1 best=""; shift
  for _ in $(seq "$rounds"); do
    local start end
    start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N)
    local took; took=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$took < $best" | bc -l)" = 1 ]; then best=$took; fi
  done
  printf '%.4f' "$best"
}

ratios=()
workload() {  # name, K, gen.py options...: one workload, its ratio into ratios
  local name=$1 k=$2; shift 2
  local dir="$work/$name"
  mkdir -p "$dir"
  python3 "$gen_py" --lines "$lines" --dir "$dir" "$@" >/dev/null
  unset secs_korvant secs_awk kb_korvant kb_awk
  (
    cd "$dir"
    for _ in $(seq "$rounds"); do
      run_once korvant "$korvant" RUN.KEY
      KORVANT_THREADS=1 run_once korvant1 "$korvant" RUN.KEY
      run_once awk "$awk_bin" -f "$reference" -v K="$k" -v labels=AWK-LABELS.TXT DATA.TXT
    done
    echo "workload $name (gen.py ${*:-defaults}), best of $rounds runs each:"
    report korvant
    report korvant1
    report awk
    "$awk_bin" -f "$reference" -v K="$k" -v labels=AWK-LABELS.TXT DATA.TXT > AWK.TXT
    if cmp -s RATINGS.TXT AWK.TXT; then
      echo "ratings files identical"
    else
      echo "RATINGS FILES DIFFER ($name)"
      exit 1
    fi
    echo "$secs_korvant $secs_awk $secs_korvant1" > "$work/ratio.$name"
    # korvant's time for each thread count of THREADS (best of the rounds)
    for threads in ${THREADS:-}; do
      unset secs_korvant kb_korvant
      for _ in $(seq "$rounds"); do
        KORVANT_THREADS=$threads run_once korvant "$korvant" RUN.KEY
      done
      cmp -s RATINGS.TXT AWK.TXT || { echo "RATINGS FILES DIFFER ($name, $threads threads)"; exit 1; }
      printf 'threads %-3s' "$threads"
      report korvant
    done
  )
  local ks ka k1
  read -r ks ka k1 < "$work/ratio.$name"
  local ratio; ratio=$(echo "$ks / $ka" | bc -l | cut -c1-5)
  local one; one=$(echo "$k1 / $ka" | bc -l | cut -c1-5)
  echo "korvant/awk ratio ($name): $ratio (on one thread: $one)"
  ratios+=("$ratio")
  ones+=("$one")
}
ones=()

workload default 8
workload variant 20 --items 20 --crlf --missing 0.2

# The counting pass alone (the same block counting the run uses), against
# wc -l; both the best of seven rounds.
if command -v "${CXX:-g++}" >/dev/null 2>&1 &&
   "${CXX:-g++}" -std=c++17 -O2 -I"$root" "$here/count_lines.cpp" "$root/platform/file_reading.cpp" \
     "$root/platform/system.cpp" -o "$work/count_lines" 2>"$work/count_lines.err"; then
  read -r counted count_secs < <("$work/count_lines" "$work/default/DATA.TXT")
  wc_secs=$(best_of 7 wc -l "$work/default/DATA.TXT")
  printf 'counting pass %.4f s (%d lines), wc -l %.4f s, ratio %.2f\n' "$count_secs" "$counted" \
    "$wc_secs" "$(echo "$count_secs / $wc_secs" | bc -l)"
else
  echo "counting pass not timed: bench/count_lines.cpp does not build" \
    "($(head -c 300 "$work/count_lines.err" 2>/dev/null | tr '\n' ' '))"
fi
larger_one=${ones[0]}
if [ "$(echo "${ones[1]} > $larger_one" | bc -l)" = 1 ]; then larger_one=${ones[1]}; fi
echo "korvant/awk ratio on one thread (larger of the two): $larger_one"
larger=${ratios[0]}
if [ "$(echo "${ratios[1]} > $larger" | bc -l)" = 1 ]; then larger=${ratios[1]}; fi
echo "korvant/awk ratio (larger of the two): $larger"
