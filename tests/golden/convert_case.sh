#!/usr/bin/env bash
# Turns a golden case recorded with one `console` file into one with
# `stdout` and `stderr`, once it is sure that only the split changes: the
# case is run with both streams on one pipe, and that text must equal the
# recorded `console` (the "; Run on" time masked); then accept.sh records
# the case again. Otherwise the difference is shown and nothing changes.
#   convert_case.sh <build dir> <case name>...
set -u
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
mask() {
  sed -E 's/^; Run on [0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}(\r?)$/; Run on ??-??-???? ??:??:??\1/' "$1"
}
failed=0
for name in "$@"; do
  case_dir="$here/$name"
  if [ ! -f "$case_dir/out/console" ]; then
    echo "$name: no out/console to convert"; failed=1; continue
  fi
  work=$(mktemp -d)
  [ -d "$case_dir/in" ] && cp -a "$case_dir/in/." "$work/"
  args=() settings=()
  if [ -f "$case_dir/cmd" ]; then
    while IFS= read -r line || [ -n "$line" ]; do args+=("$line"); done < "$case_dir/cmd"
  fi
  if [ -f "$case_dir/env" ]; then
    while IFS= read -r line || [ -n "$line" ]; do settings+=("$line"); done < "$case_dir/env"
  fi
  input=/dev/null
  [ -f "$case_dir/stdin" ] && input="$case_dir/stdin"
  (cd "$work" && env -u KORVANT_MAX_ELEMENTS "${settings[@]}" "$build/korvant" "${args[@]}" \
     < "$input" > "$work/.both" 2>&1)
  if cmp -s <(mask "$case_dir/out/console") <(mask "$work/.both"); then
    "$here/accept.sh" "$build" "$name" >/dev/null && rm -f "$case_dir/out/console" &&
      echo "converted $name"
  else
    echo "$name: both streams together differ from out/console; not converted:"
    diff <(mask "$case_dir/out/console" | cat -A) <(mask "$work/.both" | cat -A) | head -20
    failed=1
  fi
  rm -rf "$work"
done
exit $failed
