#!/usr/bin/env bash
# Makes the actual output of a golden case its expected output, after you
# have read it and found it right: accept.sh <build dir> <case name>
# A file that differs from the one recorded before only in masked bytes
# (the "; Run on" time, a summary's time and threads) is kept as it was. A
# case recorded with one `console` file is recorded with `stdout` and
# `stderr` (convert_case.sh first checks that only the split changes).
set -eu
build=$(cd "$1" && pwd)
name=$2
here=$(cd "$(dirname "$0")" && pwd)
case_dir="$here/$name"
out="$build/golden-out/$name"
"$here/run_case.sh" "$build/korvant" "$case_dir" "$out" >/dev/null 2>&1 || true
before=$(mktemp -d)
trap 'rm -rf "$before"' EXIT
[ -d "$case_dir/out" ] && cp -a "$case_dir/out/." "$before/"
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
mask() {
  sed -E -e 's/^; Run on [0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}(\r?)$/; Run on ??-??-???? ??:??:??\1/' \
    -e 's/^  "(seconds|threads)": [0-9.]+,$/  "\1": ?,/' "$1"
}
while IFS= read -r -d '' f; do
  rel=${f#"$case_dir/out/"}
  if [ -f "$before/$rel" ] && cmp -s <(mask "$before/$rel") <(mask "$f"); then
    cp -p "$before/$rel" "$f"
  fi
done < <(find "$case_dir/out" -type f -print0)
echo "accepted $name"
