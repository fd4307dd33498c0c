#!/usr/bin/env bash
# The full-run benchmark: generates the rater workload, runs korvant on it
# and a hand-written awk program for the same ratings file, checks that the
# two ratings files are identical, and reports time, lines per second and
# peak memory; then times the counting pass alone (bench/count_lines.cpp,
# built here with the C++ compiler) against wc -l. Last line: the ratio of
# korvant's time to awk's.
#   bench/run_bench.sh [lines] [korvant binary]     (ROUNDS=n: runs per program, default 3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lines=${1:-1000000}
korvant=$(cd "$(dirname "${2:-$here/../build/korvant}")" && pwd)/$(basename "${2:-korvant}")
awk_bin=$(command -v mawk || command -v awk)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/../../shared/bench/gen.py" --lines "$lines" --dir "$work" >/dev/null 2>&1 ||
  python3 "${GEN_PY:-/work/shared/bench/gen.py}" --lines "$lines" --dir "$work" >/dev/null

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

report() {  # label: prints the best seconds, lines per second and peak kB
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

cd "$work"
for _ in $(seq "$rounds"); do
  run_once wc wc -l DATA.TXT
  run_once korvant "$korvant" RUN.KEY
  run_once awk "$awk_bin" -f "$here/format.awk" DATA.TXT
done
echo "best of $rounds runs each:"
report wc
report korvant
report awk
"$awk_bin" -f "$here/format.awk" DATA.TXT > AWK.TXT
if cmp -s RATINGS.TXT AWK.TXT; then echo "ratings files identical"; else echo "RATINGS FILES DIFFER"; exit 1; fi

# The counting pass alone (the same block counting the run uses), against
# wc -l; both the best of seven rounds.
if command -v "${CXX:-g++}" >/dev/null 2>&1 &&
   "${CXX:-g++}" -std=c++17 -O2 -I"$here/.." "$here/count_lines.cpp" "$here/../platform/files.cpp" \
     -o "$work/count_lines" 2>/dev/null; then
  read -r counted count_secs < <("$work/count_lines" DATA.TXT)
  wc_secs=$(best_of 7 wc -l DATA.TXT)
  printf 'counting pass %.4f s (%d lines), wc -l %.4f s, ratio %.2f\n' "$count_secs" "$counted" \
    "$wc_secs" "$(echo "$count_secs / $wc_secs" | bc -l)"
fi
echo "korvant/awk ratio: $(echo "$secs_korvant / $secs_awk" | bc -l | cut -c1-5)"
