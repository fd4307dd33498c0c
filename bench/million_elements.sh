#!/usr/bin/env bash
# A study of a million elements: KORVANT_MAX_ELEMENTS=<elements> and a data
# file of one rating per line, in two forms. "labels": persons known by
# label only, in scrambled order (KORVANT numbers them after sorting, and
# the second pass looks every label up); "numbers": persons known by their
# number. Both have 10 items of a second facet, so persons + items make
# exactly <elements> elements. Prints time and peak memory of each run and
# checks that every element reached the label file; last, one element more
# than the capacity must stop the run with "More than ... elements".
#   bench/million_elements.sh [elements] [korvant binary]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
elements=${1:-1000000}
korvant=$(cd "$(dirname "${2:-$here/../build/korvant}")" && pwd)/$(basename "${2:-korvant}")
awk_bin=$(command -v mawk || command -v awk)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
items=10
persons=$((elements - items))

make_study() {  # form, folder
  mkdir -p "$2"
  local person
  if [ "$1" = labels ]; then person='$LABEL = 1, , $C(1)'; else person='$LABEL = 1, $C(1)'; fi
  printf '%s\n' '$INPUT = data.txt' '$OUTPUT = ratings.txt' '$SPOUTPUT = labels.txt' \
    '$FACETS = 2' '$SE = " "' "$person" '$LABEL = 2, $C(2)' '$RATING = $C(3)' > "$2/RUN.KEY"
  # person k of line k is a scramble of 1..persons (1000003 is prime, so
  # k * 1000003 mod persons visits every residue once)
  "$awk_bin" -v n="$persons" -v items="$items" -v form="$1" 'BEGIN {
    for (k = 0; k < n; k++) {
      p = (k * 1000003) % n + 1
      if (form == "labels") printf "P%07d %d %d\r\n", p, k % items + 1, k % 5 + 1
      else printf "%d %d %d\r\n", p, k % items + 1, k % 5 + 1
    }
  }' > "$2/data.txt"
}

run_study() {  # form
  local dir="$work/$1"
  make_study "$1" "$dir"
  (cd "$dir" && KORVANT_MAX_ELEMENTS=$elements /usr/bin/time -f "%e %M" -o time.txt \
    "$korvant" RUN.KEY > console.txt 2>&1) || { tail -5 "$dir/console.txt"; exit 1; }
  local secs kb
  read -r secs kb < "$dir/time.txt"
  local written
  written=$(grep -c '^[0-9][0-9]*=' "$dir/labels.txt")
  printf '%-8s %9d elements  %7.2f s  %8d kB peak  (%d bytes per element)\n' "$1" "$written" \
    "$secs" "$kb" "$((kb * 1024 / elements))"
  [ "$written" = "$elements" ] || { echo "expected $elements elements in the label file"; exit 1; }
  rm -rf "$dir"
}

echo "$elements elements ($persons persons, $items items), one rating per person:"
run_study labels
run_study numbers

# One element more than the capacity stops the run.
dir="$work/over"
make_study numbers "$dir"
set +e
(cd "$dir" && KORVANT_MAX_ELEMENTS=$((elements - 1)) "$korvant" RUN.KEY > console.txt 2>&1)
status=$?
set -e
if [ "$status" = 1 ] && grep -q "^More than $((elements - 1)) elements.  Reduce" "$dir/console.txt"; then
  echo "capacity $((elements - 1)): refused with \"More than $((elements - 1)) elements\""
else
  echo "capacity $((elements - 1)): NOT REFUSED"; exit 1
fi
