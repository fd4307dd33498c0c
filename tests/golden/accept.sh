#!/usr/bin/env bash
# Makes the actual output of a golden case its expected output, after you
# have read it and found it right: accept.sh <build dir> <case name>
set -eu
build=$(cd "$1" && pwd)
name=$2
here=$(cd "$(dirname "$0")" && pwd)
case_dir="$here/$name"
out="$build/golden-out/$name"
"$here/run_case.sh" "$build/korvant" "$case_dir" "$out" >/dev/null || true
rm -rf "$case_dir/out"
mkdir -p "$case_dir/out/files"
cp "$out/stdout" "$out/stderr" "$out/status" "$case_dir/out/"
while IFS= read -r -d '' f; do
  rel=${f#"$out/work/"}
  if [ -f "$case_dir/in/$rel" ] && cmp -s "$case_dir/in/$rel" "$f"; then continue; fi
  mkdir -p "$case_dir/out/files/$(dirname -- "$rel")"
  cp "$f" "$case_dir/out/files/$rel"
done < <(find "$out/work" -type f -print0)
rmdir "$case_dir/out/files" 2>/dev/null || true
echo "accepted $name"
