#!/usr/bin/env bash
# Runs one golden case: copies in/ to a fresh working folder, runs the
# program there with the arguments of `cmd` (one per line), `stdin` and the
# environment settings of `env`,
# then compares standard output, standard error, the exit status and every
# file byte for byte.
# Every file left in the folder must be an unchanged input or an expected
# output. The date and time of the "; Run on" line, and the time and the
# threads of a summary, are the only bytes masked. A summary (a `.json`
# file the run writes, or standard output that begins with "{") is also
# parsed and checked against the transcript (check_summary.py). On a
# mismatch the actual files stay in the output folder.
set -u
korvant=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
case_dir=$(cd "$2" && pwd)
mkdir -p "$3"; out_dir=$(cd "$3" && pwd)

rm -rf "$out_dir"
mkdir -p "$out_dir/work"
work="$out_dir/work"
if [ -d "$case_dir/in" ]; then cp -a "$case_dir/in/." "$work/"; fi

args=()
if [ -f "$case_dir/cmd" ]; then
  while IFS= read -r line || [ -n "$line" ]; do args+=("$line"); done < "$case_dir/cmd"
fi
stdin_file=/dev/null
[ -f "$case_dir/stdin" ] && stdin_file="$case_dir/stdin"
# optional `env`: NAME=value lines set for the run; the program's own
# variable is unset otherwise
settings=()
if [ -f "$case_dir/env" ]; then
  while IFS= read -r line || [ -n "$line" ]; do settings+=("$line"); done < "$case_dir/env"
fi

(cd "$work" && env -u KORVANT_MAX_ELEMENTS "${settings[@]}" "$korvant" "${args[@]}" < "$stdin_file" \
  > "$out_dir/stdout" 2> "$out_dir/stderr")
echo $? > "$out_dir/status"

# A case recorded with one `console` file predates the two streams.
if [ -f "$case_dir/out/console" ]; then
  echo "OLD FORMAT: $case_dir/out/console holds both streams in one file;" \
       "re-record with accept.sh (tests/golden/accept.sh <build dir> $(basename "$case_dir"))"
  exit 1
fi

mask() {
  sed -E -e 's/^; Run on [0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}(\r?)$/; Run on ??-??-???? ??:??:??\1/' \
    -e 's/^  "(seconds|threads)": [0-9.]+,$/  "\1": ?,/' "$1"
}
here=$(cd "$(dirname "$0")" && pwd)
summary() {  # file
  python3 "$here/check_summary.py" "$1" "$out_dir/stdout" "$out_dir/stderr" "$out_dir/status" || failed=1
}

failed=0
compare() {  # expected actual label
  if ! cmp -s <(mask "$1") <(mask "$2"); then
    echo "MISMATCH: $3"
    diff <(mask "$1" | cat -A) <(mask "$2" | cat -A) | head -40
    failed=1
  fi
}

compare "$case_dir/out/stdout" "$out_dir/stdout" "standard output"
compare "$case_dir/out/stderr" "$out_dir/stderr" "standard error"
compare "$case_dir/out/status" "$out_dir/status" "exit status"
[ "$(head -c 1 "$out_dir/stdout")" = "{" ] && summary "$out_dir/stdout"

# every file in the working folder: an expected output or an unchanged input
while IFS= read -r -d '' f; do
  rel=${f#"$work/"}
  if [ -f "$case_dir/out/files/$rel" ]; then
    compare "$case_dir/out/files/$rel" "$f" "$rel"
    case $rel in *.json) summary "$f" ;; esac
  elif [ -f "$case_dir/in/$rel" ]; then
    cmp -s "$case_dir/in/$rel" "$f" || { echo "INPUT CHANGED: $rel"; failed=1; }
  else
    echo "UNEXPECTED FILE: $rel"; failed=1
  fi
done < <(find "$work" -type f -print0)
# every expected output must exist
if [ -d "$case_dir/out/files" ]; then
  while IFS= read -r -d '' f; do
    rel=${f#"$case_dir/out/files/"}
    [ -f "$work/$rel" ] || { echo "MISSING FILE: $rel"; failed=1; }
  done < <(find "$case_dir/out/files" -type f -print0)
fi
exit $failed
