#!/usr/bin/env bash
# Both streams on one pipe, as a terminal shows them: a transcript broken by
# label warnings, a fault report after the transcript, the prompt's
# questions between the transcript lines. Each golden case named by a file
# of tests/driver/one_stream/ runs with standard error on standard output,
# and the one text must equal that file byte for byte.
set -u
korvant=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
golden="$here/../golden"
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
failed=0
for expected in "$here"/one_stream/*.console; do
  name=$(basename "$expected" .console)
  case_dir="$golden/$name"
  work="$top/$name"
  mkdir -p "$work"
  cp -a "$case_dir/in/." "$work/"
  args=()
  if [ -f "$case_dir/cmd" ]; then
    while IFS= read -r line || [ -n "$line" ]; do args+=("$line"); done < "$case_dir/cmd"
  fi
  input=/dev/null
  [ -f "$case_dir/stdin" ] && input="$case_dir/stdin"
  (cd "$work" && "$korvant" "${args[@]}" < "$input" > "$top/$name.console" 2>&1)
  if ! cmp -s "$expected" "$top/$name.console"; then
    echo "FAIL: $name"
    diff <(cat -A "$expected") <(cat -A "$top/$name.console") | head -20
    failed=1
  fi
done
[ $failed = 0 ] && echo "both streams in one order in every case"
exit $failed
