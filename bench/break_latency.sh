#!/usr/bin/env bash
# How long a run takes to end after Ctrl+C, in a study of many elements
# (5,000,000 by default, known by label, as bench/million_elements.sh
# makes them): SIGINT is sent half way through the first pass, at the
# start of Phase 5 (the labels are sorted and written) and half way
# through the second pass, each reached with the test pause, and the time
# from the signal to the end of the program is printed. The goal is under
# a second everywhere. A figure, not a test: nothing here fails on time.
#   bench/break_latency.sh [elements] [korvant binary]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
elements=${1:-5000000}
korvant=$(cd "$(dirname "${2:-$here/../build/korvant}")" && pwd)/$(basename "${2:-korvant}")
awk_bin=$(command -v mawk || command -v awk)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
items=10
persons=$((elements - items))

cd "$work"
printf '%s\n' '$INPUT = data.txt' '$OUTPUT = ratings.txt' '$SPOUTPUT = labels.txt' \
  '$FACETS = 2' '$SE = " "' '$LABEL = 1, , $C(1)' '$LABEL = 2, $C(2)' '$RATING = $C(3)' > RUN.KEY
"$awk_bin" -v n="$persons" -v items="$items" 'BEGIN {
  for (k = 0; k < n; k++) printf "P%07d %d %d\r\n", (k * 1000003) % n + 1, k % items + 1, k % 5 + 1
}' > data.txt

now() { date +%s.%N; }

echo "$elements elements: from SIGINT to the end of the program"
for point in "pass4:$((persons / 2))" "phase5:0" "pass6:$((persons / 2))"; do
  rm -f go go.reached 'KORVANT.$$$' console.txt
  KORVANT_MAX_ELEMENTS=$elements KORVANT_TEST_PAUSE="$point:$work/go" \
    "$korvant" RUN.KEY > console.txt 2>&1 < /dev/null &
  pid=$!
  while [ ! -e go.reached ]; do
    kill -0 "$pid" 2> /dev/null || { echo "the run ended before $point:"; tail -5 console.txt; exit 1; }
    sleep 0.05
  done
  start=$(now)
  kill -INT "$pid"
  status=0
  wait "$pid" || status=$?
  end=$(now)
  last=$(tail -n 1 console.txt)
  printf '%-16s %6.3f s  (exit %d, last line "%s")\n' "${point%%:*}" \
    "$(echo "$end - $start" | bc -l)" "$status" "$last"
done
