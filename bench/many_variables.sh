#!/usr/bin/env bash
# Peak memory and time of a format program of many variables (2,000 by
# default), each assigned from a field of every line group, on a data file
# of rater lines (20,000 by default): for each thread count of THREADS
# (default "1 2 4 8"), and checks that every thread count writes the same
# ratings and labels as one thread. The goal is a peak, with any number of
# threads, of at most 64 MB above what one thread takes.
#   bench/many_variables.sh [lines] [korvant binary]    (VARIABLES=n: variables)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lines=${1:-20000}
korvant=$(cd "$(dirname "${2:-$here/../build/korvant}")" && pwd)/$(basename "${2:-korvant}")
[ -x "$korvant" ] || { echo "many_variables: no korvant binary at $korvant (build first)" >&2; exit 2; }
variables=${VARIABLES:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# rater examinee and eight ratings 0..9 a line
awk -v n="$lines" 'BEGIN {
  for (i = 0; i < n; i++) {
    line = (i % 200 + 1) " " (int(i / 7) % 5000 + 1)
    for (k = 1; k <= 8; k++) line = line " " ((i * 7 + k * 3 + int(i / 13)) % 10)
    print line
  }
}' > DATA.TXT
{
  printf '%s\n' '$INPUT = "DATA.TXT"' '$OUTPUT = "RATINGS.TXT"' '$SPOUTPUT = "LABELS.TXT"' \
    '$FACETS = 3' '$SE = " "' '$LABEL = 1, $C(1)' '$LABEL = 2, $C(2)'
  # every variable a field of the group; the last one of each eight kept as a rating
  awk -v n="$variables" 'BEGIN { for (v = 1; v <= n; v++) print "V" v " = $C(" (3 + v % 8) ")" }'
  printf '%s\n' 'I = 1' '$DO = 8' '  $LABEL = 3, I, "Item " + $Q(I)' '  X = $C(2 + I)' \
    '  $RATING = X' '  I = I + 1' '$AGAIN'
} > MANY.KEY

echo "$variables variables, $lines lines: time and peak memory per thread count"
reference=""
for threads in ${THREADS:-1 2 4 8}; do
  KORVANT_THREADS=$threads /usr/bin/time -f "%e %M" -o time.txt "$korvant" -q MANY.KEY \
    > console.txt 2>&1 || { tail -5 console.txt; exit 1; }
  read -r secs kb < time.txt
  sum=$({ cat RATINGS.TXT; tail -n +4 LABELS.TXT; } | md5sum | cut -c1-8)  # the heading holds the time
  [ -n "$reference" ] || reference=$sum
  printf 'threads %-3s %7.2f s  %8d kB peak  (outputs %s)\n' "$threads" "$secs" "$kb" "$sum"
  [ "$sum" = "$reference" ] || { echo "OUTPUTS DIFFER from the first thread count's"; exit 1; }
done
