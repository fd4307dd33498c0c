#!/usr/bin/env bash
# The full-run benchmark: generates the rater workload, runs korvant on it
# and a hand-written awk program for the same ratings file, checks that the
# two ratings files are identical, and reports time, lines per second and
# peak memory. Last line: the ratio of korvant's time to awk's.
#   bench/run_bench.sh [lines] [korvant binary]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lines=${1:-1000000}
korvant=$(cd "$(dirname "${2:-$here/../build/korvant}")" && pwd)/$(basename "${2:-korvant}")
awk_bin=$(command -v mawk || command -v awk)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/../../shared/bench/gen.py" --lines "$lines" --dir "$work" >/dev/null 2>&1 ||
  python3 "${GEN_PY:-/work/shared/bench/gen.py}" --lines "$lines" --dir "$work" >/dev/null

measure() {  # label, command...: prints seconds and peak kB
  local label=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time.$label" "$@" >"$work/out.$label" 2>&1
  read -r secs kb < "$work/time.$label"
  printf '%-10s %8.2f s  %12.0f lines/s  %8d kB peak\n' "$label" "$secs" \
    "$(echo "$lines / ($secs + 0.0001)" | bc -l)" "$kb"
  eval "secs_$label=$secs"
}

cd "$work"
measure wc wc -l DATA.TXT
measure korvant "$korvant" RUN.KEY
measure awk "$awk_bin" -f "$here/format.awk" DATA.TXT
"$awk_bin" -f "$here/format.awk" DATA.TXT > AWK.TXT
if cmp -s RATINGS.TXT AWK.TXT; then echo "ratings files identical"; else echo "RATINGS FILES DIFFER"; exit 1; fi
echo "korvant/awk ratio: $(echo "$secs_korvant / $secs_awk" | bc -l | cut -c1-5)"
