#!/usr/bin/env bash
# Peak memory of a data file with one very long line (100 MB by default),
# on one thread and on four: "label", the line's first field is an
# element's label (so the label file holds it too); "unused", a long third
# field that no line of the Keyword file uses. Prints the peak and its
# ratio to the line's length, and checks that both thread counts write the
# same files. The goal is about three times the line at most.
#   bench/long_line_memory.sh [megabytes] [korvant binary]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
megabytes=${1:-100}
korvant=$(cd "$(dirname "${2:-$here/../build/korvant}")" && pwd)/$(basename "${2:-korvant}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
bytes=$((megabytes * 1000 * 1000))

{ head -c "$bytes" /dev/zero | tr '\0' a; printf ',1\r\nb,2\r\n'; } > label.txt
{ printf '1,2,'; head -c "$bytes" /dev/zero | tr '\0' c; printf '\r\n2,3,x\r\n'; } > unused.txt
printf '%s\n' '$INPUT = label.txt' '$OUTPUT = r.txt' '$SPOUTPUT = s.txt' '$FACETS = 1' \
  '$LABEL = 1, , $C(1)' '$RATING = $C(2)' > label.key
printf '%s\n' '$INPUT = unused.txt' '$OUTPUT = r.txt' '$SPOUTPUT = s.txt' '$FACETS = 1' \
  '$LABEL = 1, $C(1)' '$RATING = $C(2)' > unused.key

echo "one line of $megabytes MB: peak memory"
for form in label unused; do
  for threads in 1 4; do
    KORVANT_THREADS=$threads /usr/bin/time -f "%e %M" -o time.txt "$korvant" $form.key \
      > console.txt 2>&1 || { tail -5 console.txt; exit 1; }
    read -r secs kb < time.txt
    sum=$({ cat r.txt; tail -n +4 s.txt; } | md5sum | cut -c1-8)  # the heading holds the time
    printf '%-7s %d thread(s)  %6.2f s  %8d kB peak  %4.1f times the line  (outputs %s)\n' \
      "$form" "$threads" "$secs" "$kb" "$(echo "$kb * 1024 / $bytes" | bc -l)" "$sum"
  done
done
