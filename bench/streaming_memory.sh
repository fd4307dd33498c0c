#!/usr/bin/env bash
# Peak memory of a whole run over a generated data file of 100 MB and of
# 2 GB: the data are streamed, so both peaks should be about the same.
# Usage: bench/streaming_memory.sh [path to korvant]   (not run by CI)
set -euo pipefail
korvant=$(cd "$(dirname "${1:-build/korvant}")" && pwd)/$(basename "${1:-build/korvant}")
[ -x "$korvant" ] || { echo "no program at $korvant" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/korvant-memory-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

cat > k.key <<'KEYS'
$INPUT = d.dat
$OUTPUT = o.out
$FACETS = 3
$SE = " "
$LABEL = 1, $C(1)
$LABEL = 2, $C(2)
$LABEL = 3, 1
$RATING = $C(3)
KEYS

measure() {  # bytes label
  rm -f d.dat o.out
  # lines of about 100 bytes: rater, item, rating and a comment field, CR+LF ends
  awk 'BEGIN { pad = sprintf("%90s", ""); gsub(/ /, "x", pad)
               for (i = 0; i < 600; ++i) printf "%d %d %d %s\r\n", i % 20 + 1, i % 30 + 1, i % 5, pad }' > block
  while [ "$(stat -c %s block)" -lt 1048576 ]; do cat block block > block2; mv block2 block; done
  local size=$1 have=0
  : > d.dat
  while [ "$have" -lt "$size" ]; do cat block >> d.dat; have=$((have + $(stat -c %s block))); done
  local start=$SECONDS
  /usr/bin/time -v "$korvant" k.key > console 2> time.txt || { tail -5 console; exit 1; }
  local peak lines
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt)
  lines=$(awk -F': ' '/^Input file lines/ {print $2}' console)
  printf '%-6s data file %11d bytes, %10s lines: peak RSS %7d KB, %4d s\n' \
    "$2" "$(stat -c %s d.dat)" "$lines" "$peak" $((SECONDS - start))
  rm -f d.dat o.out
}

measure $((100 * 1024 * 1024)) 100MB
measure $((2 * 1024 * 1024 * 1024)) 2GB
