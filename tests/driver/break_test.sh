#!/usr/bin/env bash
# Ctrl+C during a pass: a real SIGINT sent to a running run over a large
# file ends it with "*Break*" on a line of its own and exit status 130; on
# one thread and on four. The run waits at a known place of the pass
# (KORVANT_TEST_PAUSE) until the signal is sent, so the break always lands
# in the pass that is tested: in the first pass the temporary head file is
# left in place; in the second the progress bar's line is ended first, and
# no output is left. Either way the summary says "break".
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
fail() { echo "$*"; failed=1; }

# Starts a run that pauses at $1 and waits until it does (5 minutes at
# most, a hang guard for a slow sanitizer build on a loaded machine).
start_paused() {
  rm -f console.txt out.txt s.json 'KORVANT.$$$' "$work/go" "$work/go.reached"
  KORVANT_THREADS=$threads KORVANT_TEST_PAUSE="$1:$work/go" "$korvant" --summary s.json k.key \
    > console.txt 2>&1 < /dev/null &
  pid=$!
  for _ in $(seq 1 3000); do
    [ -e "$work/go.reached" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "the run did not reach the pause $1 (status or time out):"; tail -n 3 console.txt
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 1
}

# Sends Ctrl+C to the paused run; checks the status and the last line.
break_run() {
  kill -INT "$pid"
  # sent again each second while the run goes on (a sanitizer's runtime
  # may hold a signal back); a repeated Ctrl+C acts as the first one
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 1
    kill -INT "$pid" 2>/dev/null
  done
  wait "$pid"
  status=$?
  [ "$status" -eq 130 ] || fail "exit status $status, expected 130"
  # the console ends with a line end (closing any open line), then *Break*
  if [ "$(tail -n 1 console.txt)" != "*Break*" ]; then
    fail "last console line is not *Break*:"; tail -n 3 console.txt
  fi
  python3 -c 'import json, sys
s = json.load(open("s.json"))
assert (s["status"], s["exit"], s["fault"]) == ("break", 130, None), s
assert not s["outputs"]["ratings"]["written"], s' ||
    fail "the summary does not tell the break"
}

for threads in 1 4; do
  echo "KORVANT_THREADS=$threads, break in the first pass"
  if start_paused pass4:1000; then
    break_run
    grep -q "^Phase 4" console.txt || fail "the break came before the first pass"
    ! grep -q "^Phase 5" console.txt || fail "the break landed after the first pass"
    [ -f 'KORVANT.$$$' ] || fail "the head file was not left in place"
  fi
  echo "KORVANT_THREADS=$threads, break in the second pass"
  if start_paused pass6:100000; then
    break_run
    grep -q "^Phase 6" console.txt || fail "the break came before the second pass"
    # the bar stands half way or a little further (on threads the break
    # lands once the groups in hand are applied), and its line is ended
    # before *Break*
    bar=$(tail -n 2 console.txt | head -n 1)
    [[ "$bar" =~ ^\>=+$ ]] && [ ${#bar} -ge 39 ] && [ ${#bar} -lt 78 ] ||
      fail "the bar line is not half way: $bar"
    [ ! -e out.txt ] || fail "an output was left after the break"
  fi
done
exit $failed
