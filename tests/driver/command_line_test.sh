#!/usr/bin/env bash
# A table of command lines as a shell hands them over: options, words with
# blanks, file names in quotes, folders of another letter case, --check.
# Each row runs korvant in a fresh folder holding a small study and checks
# the exit status, the standard error and the files left afterwards.
set -u
korvant=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
failed=0

# The study: the Keyword file k.key, its data d.txt, and the folders
# Out/ and Deep/Sub/.
setup() {
  printf '$INPUT = d.txt\r\n$OUTPUT = o.out\r\n$FACETS = 1\r\n$LABEL = 1, 1\r\n$RATING = 1\r\n' > k.key
  printf 'a\r\n' > d.txt
  mkdir -p Out Deep/Sub
}

# row NAME STATUS STDERR FILES -- ARGUMENTS...
#   STATUS  the expected exit status
#   STDERR  the expected last line of standard error, or "" for none
#   FILES   the files expected besides the study, blank-separated, sorted;
#           "%" stands for a blank inside a name
row() {
  local name=$1 status=$2 stderr=$3 files=$4
  shift 5
  local work="$top/$name"
  mkdir -p "$work"
  (cd "$work" && setup && extra "$name")
  (cd "$work" && "$korvant" "$@" > ../"$name".out 2> ../"$name".err < /dev/null)
  local got=$?
  local err
  err=$(tail -n 1 "$top/$name.err")
  local left
  left=$(cd "$work" && find . -type f ! -name k.key ! -name d.txt \
           | sed 's|^\./||; s| |%|g' | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$status" ] || [ "$err" != "$stderr" ] || [ "$left" != "$files" ]; then
    echo "FAIL: $name"
    echo "  status $got (want $status)"
    echo "  stderr [$err] (want [$stderr])"
    echo "  files  [$left] (want [$files])"
    failed=1
  fi
}

# Files that some rows are about, made before the run.
extra() {
  case $1 in
    dash-keyword-file) cp k.key ./-k.key ;;
    keyword-file-with-blank) cp k.key "my kw.key" ;;
    output-file-name-quoted) grep -v OUTPUT k.key > n.key ;;
    output-other-case-exists) echo old > Results.TXT ;;
    output-matches-two) echo one > r.txt; echo two > R.TXT ;;
    folder-matches-two) mkdir out ;;
    keyword-file-matches-two) cp k.key K.Key ;;
    keyword-file-as-typed-first) echo '$INPUT = none' > K.KEY ;;  # read, it would fail
    output-computed-name) ;;
  esac
}

R='korvant: unknown option:'
row unknown-short-option     2 "$R -V (try --help)"       "" -- -V
row unknown-long-option      2 "$R --usage (try --help)"  "" -- --usage
row double-dash              2 "$R -- (try --help)"       "" -- --
row lone-dash                2 "$R - (try --help)"        "" -- k.key -
row help-beside-a-file-name  2 "$R --help (try --help)"   "" -- k.key --help
row option-after-keywords    2 "$R -x (try --help)"       "" -- k.key '$OUTPUT=r.txt' -x
row dash-with-equals-is-kept 1 "-X"                       ""      -- k.key '-X=1'
row dash-keyword-file        0 ""                         "-k.key o.out" -- ./-k.key
row check-without-file       2 "korvant: --check needs a Keyword file name (try --help)" "" -- --check
row help                     0 ""                         "" -- --help
row help-short               0 ""                         "" -- -h
row version                  0 ""                         "" -- --version
row output-with-blank        0 'Duplicate keyword ignored in line: 2 keyword is: $OUTPUT = o.out'                         "my%out.txt" -- k.key '$OUTPUT=my out.txt'
row output-file-name-quoted  0 ""                         "my%out.txt n.key" -- n.key 'my out.txt'
row value-with-blanks-around 0 'Duplicate keyword ignored in line: 2 keyword is: $OUTPUT = o.out'                         "my%out.txt" -- k.key '$OUTPUT = my out.txt'
row keyword-file-with-blank  0 ""                         "my%kw.key o.out" -- 'my kw.key'
row folder-other-case        0 'Duplicate keyword ignored in line: 2 keyword is: $OUTPUT = o.out'                         "Out/r.txt" -- k.key '$OUTPUT=out/r.txt'
row folders-other-case       0 'Duplicate keyword ignored in line: 2 keyword is: $OUTPUT = o.out'                         "Deep/Sub/r.txt" -- k.key '$OUTPUT=deep/SUB/r.txt'
row folder-with-blank        0 'Duplicate keyword ignored in line: 2 keyword is: $OUTPUT = o.out'                         "Out/my%r.txt" -- k.key '$OUTPUT=out/my r.txt'
row check-writes-nothing     0 'Duplicate keyword ignored in line: 2 keyword is: $OUTPUT = o.out'                         "" -- --check k.key '$OUTPUT=out/r.txt'
row check-missing-folder     1 'Cannot create file "NONE/R.TXT": No such file or directory' "" -- --check k.key '$OUTPUT=none/r.txt'
row check-missing-keyfile    1 "File not found: NOTHERE.KEY" "" -- --check nothere.key
row check-comment-only       1 "No Keyword file name given" "" -- --check ";x"
row output-other-case-exists 0 'Duplicate keyword ignored in line: 2 keyword is: $OUTPUT = o.out'                         "Results.TXT" -- k.key '$OUTPUT=results.txt'
row output-matches-two       1 "More than one file matches R.TXT"                         "R.TXT r.txt" -- k.key '$OUTPUT=R.txt'
row folder-matches-two       1 "More than one file matches OUT/R.TXT"                         "" -- k.key '$OUTPUT=OUT/r.txt'
row keyword-file-matches-two 1 "More than one file matches K.KEY"                         "K.Key" -- K.kEY
row keyword-file-as-typed-first 0 ""                      "K.KEY o.out" -- k.key
row output-device            0 'Duplicate keyword ignored in line: 2 keyword is: $OUTPUT = o.out'                         "" -- k.key '$OUTPUT=/dev/null'
row output-computed-name     0 'Duplicate keyword ignored in line: 2 keyword is: $OUTPUT = o.out'                         "1999" -- k.key '$OUTPUT=2000-01'
row quiet-run                0 ""                         "o.out" -- -q k.key
row quiet-check              0 ""                         "" -- k.key --check --quiet
row quiet-fault              1 "File not found: NONE.TXT" 'KORVANT.$$$' -- --quiet k.key '$INPUT=none.txt'
row summary-to-a-file        0 ""                         "o.out s.json" -- --summary s.json k.key
row summary-on-stdout        0 ""                         "o.out" -- k.key --summary -
row summary-is-the-input     1 "korvant: the summary file is a file of the run, not written: d.txt" "o.out" -- k.key --summary d.txt
row summary-is-the-output    1 "korvant: the summary file is a file of the run, not written: o.out" "o.out" -- --summary o.out k.key
row summary-in-no-folder     1 "korvant: Cannot create file \"none/s.json\": No such file or directory" "o.out" -- --summary none/s.json k.key
row report-without-file      2 "korvant: --report needs a file name (try --help)" "" -- k.key --report
row report-empty-name        2 "korvant: --report needs a file name (try --help)" "" -- --report= k.key
row report-name-as-given     0 ""                         "o.out rep.html" -- --report rep.html k.key
row report-joined-at-end     0 ""                         "Out/rep.html o.out" -- k.key --report=out/rep.html
row report-missing-folder    1 'Cannot create file "none/rep.html": No such file or directory'                         'KORVANT.$$$' -- --report none/rep.html k.key

# --help and --version that cannot be written end with status 1.
for option in --help --version; do
  "$korvant" "$option" > /dev/full 2> "$top/full.err"
  got=$?
  if [ "$got" != 1 ] || ! grep -q '^korvant: cannot write to standard output: ' "$top/full.err"; then
    echo "FAIL: $option to a full device: status $got, stderr $(cat "$top/full.err")"
    failed=1
  fi
done

# The check tells its outcome on the console, a fault on standard error.
grep -q '^\$Output+\$Spoutput file: "OUT/R.TXT"$' "$top/check-writes-nothing.out" ||
  { echo "FAIL: check-writes-nothing console"; cat "$top/check-writes-nothing.out"; failed=1; }
for name in check-missing-folder check-missing-keyfile check-comment-only; do
  if grep -q '^Cannot create\|^File not found\|^No Keyword' "$top/$name.out"; then
    echo "FAIL: $name shows its fault on standard output"; failed=1
  fi
done

# Quiet runs print nothing on standard output; the summary on standard
# output is all there is.
for name in quiet-run quiet-check quiet-fault; do
  [ -s "$top/$name.out" ] && { echo "FAIL: $name printed"; cat "$top/$name.out"; failed=1; }
done
python3 -c 'import json, sys; s = json.load(open(sys.argv[1])); assert s["status"] == "ok", s' \
  "$top/summary-on-stdout.out" || { echo "FAIL: summary-on-stdout"; failed=1; }
python3 -c 'import json, sys; s = json.load(open(sys.argv[1])); assert s["ratings"] == 1, s' \
  "$top/summary-to-a-file/s.json" || { echo "FAIL: summary-to-a-file"; failed=1; }
grep -q '^Number of ratings = 1 ' "$top/summary-to-a-file.out" ||
  { echo "FAIL: summary-to-a-file keeps the transcript"; failed=1; }

# A console that cannot be written: the run ends with status 1, its
# outputs complete, and the summary says so.
mkdir -p "$top/full" && (cd "$top/full" && setup &&
  "$korvant" --summary s.json k.key > /dev/full 2> ../full-run.err < /dev/null)
got=$?
if [ "$got" != 1 ] || ! grep -q '^korvant: cannot write to standard output: No space left on device$' "$top/full-run.err" ||
   ! grep -q '^1,1' "$top/full/o.out" ||
   ! python3 -c 'import json, sys; s = json.load(open(sys.argv[1])); assert s["consoleWriteFailed"] is True and s["status"] == "ok" and s["exit"] == 1, s' "$top/full/s.json"; then
  echo "FAIL: run with its console on /dev/full: status $got"; cat "$top/full-run.err"; failed=1
fi
(cd "$top/full" && "$korvant" k.key '$INPUT=none.txt' > /dev/null 2> /dev/full < /dev/null)
got=$?
[ "$got" = 1 ] || { echo "FAIL: fault with standard error on /dev/full: status $got"; failed=1; }
# More than one match in another letter case is a fault naming the name.
for name in output-matches-two:R.TXT folder-matches-two:OUT/R.TXT keyword-file-matches-two:K.KEY; do
  grep -q "^More than one file matches ${name#*:}\$" "$top/${name%%:*}.err" ||
    { echo "FAIL: ${name%%:*} console"; cat "$top/${name%%:*}.err"; failed=1; }
done
# /dev/NULL from the command line is the device /dev/null, never a file made there.
if [ -e /dev/NULL ]; then echo "FAIL: output-device made /dev/NULL"; failed=1; fi

grep -q '^No Keyword file name given$' "$top/check-comment-only.err" ||
  { echo "FAIL: check-comment-only console"; cat "$top/check-comment-only.err"; failed=1; }

[ $failed = 0 ] && echo "all command-line cases passed"
exit $failed
