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
#   STDERR  the expected standard error (one line), or "" for none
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
  err=$(cat "$top/$name.err")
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
  esac
}

R='korvant: unknown option:'
row unknown-short-option     2 "$R -V (try --help)"       "" -- -V
row unknown-long-option      2 "$R --usage (try --help)"  "" -- --usage
row double-dash              2 "$R -- (try --help)"       "" -- --
row lone-dash                2 "$R - (try --help)"        "" -- k.key -
row help-beside-a-file-name  2 "$R --help (try --help)"   "" -- k.key --help
row option-after-keywords    2 "$R -x (try --help)"       "" -- k.key '$OUTPUT=r.txt' -x
row dash-with-equals-is-kept 1 ""                         ""      -- k.key '-X=1'
row dash-keyword-file        0 ""                         "-k.key o.out" -- ./-k.key
row check-without-file       2 "korvant: --check needs a Keyword file name (try --help)" "" -- --check
row help                     0 ""                         "" -- --help
row help-short               0 ""                         "" -- -h
row version                  0 ""                         "" -- --version
row output-with-blank        0 ""                         "MY%OUT.TXT" -- k.key '$OUTPUT=my out.txt'
row output-file-name-quoted  0 ""                         "MY%OUT.TXT n.key" -- n.key 'my out.txt'
row value-with-blanks-around 0 ""                         "MY%OUT.TXT" -- k.key '$OUTPUT = my out.txt'
row keyword-file-with-blank  0 ""                         "my%kw.key o.out" -- 'my kw.key'
row folder-other-case        0 ""                         "Out/R.TXT" -- k.key '$OUTPUT=out/r.txt'
row folders-other-case       0 ""                         "Deep/Sub/R.TXT" -- k.key '$OUTPUT=deep/SUB/r.txt'
row folder-with-blank        0 ""                         "Out/MY%R.TXT" -- k.key '$OUTPUT=out/my r.txt'
row check-writes-nothing     0 ""                         "" -- --check k.key '$OUTPUT=out/r.txt'
row check-missing-folder     1 ""                         "" -- --check k.key '$OUTPUT=none/r.txt'
row check-missing-keyfile    1 ""                         "" -- --check nothere.key
row check-comment-only       1 ""                         "" -- --check ";x"
row report-without-file      2 "korvant: --report needs a file name (try --help)" "" -- k.key --report
row report-empty-name        2 "korvant: --report needs a file name (try --help)" "" -- --report= k.key
row report-name-as-given     0 ""                         "o.out rep.html" -- --report rep.html k.key
row report-joined-at-end     0 ""                         "Out/rep.html o.out" -- k.key --report=out/rep.html
row report-missing-folder    1 ""                         'KORVANT.$$$' -- --report none/rep.html k.key

# --help and --version that cannot be written end with status 1.
for option in --help --version; do
  "$korvant" "$option" > /dev/full 2> "$top/full.err"
  got=$?
  if [ "$got" != 1 ] || ! grep -q '^korvant: cannot write to standard output: ' "$top/full.err"; then
    echo "FAIL: $option to a full device: status $got, stderr $(cat "$top/full.err")"
    failed=1
  fi
done

# The check tells its outcome on the console.
grep -q '^Cannot create file "NONE/R.TXT": No such file or directory$' "$top/check-missing-folder.out" ||
  { echo "FAIL: check-missing-folder console"; cat "$top/check-missing-folder.out"; failed=1; }
grep -q '^File not found: NOTHERE.KEY$' "$top/check-missing-keyfile.out" ||
  { echo "FAIL: check-missing-keyfile console"; cat "$top/check-missing-keyfile.out"; failed=1; }
grep -q '^\$Output+\$Spoutput file: "OUT/R.TXT"$' "$top/check-writes-nothing.out" ||
  { echo "FAIL: check-writes-nothing console"; cat "$top/check-writes-nothing.out"; failed=1; }

grep -q '^No Keyword file name given$' "$top/check-comment-only.out" ||
  { echo "FAIL: check-comment-only console"; cat "$top/check-comment-only.out"; failed=1; }

[ $failed = 0 ] && echo "all command-line cases passed"
exit $failed
