#!/usr/bin/env bash
# Ctrl+C during a pass: a real SIGINT sent to a running run over a large
# file ends it with "*Break*" on a line of its own, exit status 130, and
# the temporary head file left in place, and a summary that says "break";
# on one thread and on four.
set -u
korvant=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat > k.key <<'KEY'
$INPUT = big.txt
$OUTPUT = out.txt
$FACETS = 2
$SE = " "
$LABEL = 1, $C(1)
$LABEL = 2, $C(2)
$DO = 50
  X = $C(1) + $C(2)
$AGAIN
$RATING = $C(3)
KEY
awk 'BEGIN { for (i = 0; i < 200000; i++) print (i % 50) + 1, (i % 70) + 1, i % 5 }' > big.txt

failed=0
for threads in 1 4; do
  rm -f console.txt 'KORVANT.$$$' s.json
  echo "KORVANT_THREADS=$threads"
  KORVANT_THREADS=$threads "$korvant" --summary s.json k.key > console.txt 2>&1 < /dev/null &
  pid=$!
  for _ in $(seq 1 400); do
    grep -q "Phase 4" console.txt 2>/dev/null && break
    sleep 0.05
  done
  sleep 0.1
  kill -INT "$pid"
  wait "$pid"
  status=$?
  [ "$status" -eq 130 ] || { echo "exit status $status, expected 130"; failed=1; }
  # the console ends with a line end (closing any open line), then *Break*
  if [ "$(tail -n 1 console.txt)" != "*Break*" ]; then
    echo "last console line is not *Break*:"; tail -n 3 console.txt; failed=1
  fi
  if ! grep -q "Phase 4" console.txt; then echo "the break came before the first pass"; failed=1; fi
  [ -f 'KORVANT.$$$' ] || { echo "the head file was not left in place"; failed=1; }
  python3 -c 'import json, sys
s = json.load(open("s.json"))
assert (s["status"], s["exit"], s["fault"]) == ("break", 130, None), s
assert not s["outputs"]["ratings"]["written"], s' ||
    { echo "the summary does not tell the break"; failed=1; }
done
exit $failed
