#!/usr/bin/env bash
# Records the run of an example as expected, once you have checked it by
# hand: accept_example.sh <build dir> <case name> (a case of examples.map).
# The example folder (without expected/) becomes the case's in/, the run's
# output files are recorded in out/ and copied to the example's expected/.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
name=$2
example=$(awk -v c="$name" '$1 == c { print $2 }' "$here/examples.map")
[ -n "$example" ] || { echo "no example for case $name in examples.map"; exit 1; }
src="$root/examples/$example"
rm -rf "$here/$name/in"
mkdir -p "$here/$name/in"
cp -a "$src/." "$here/$name/in/"
rm -rf "$here/$name/in/expected"
"$here/accept.sh" "$1" "$name"
if [ -d "$here/$name/out/files" ]; then
  mkdir -p "$src/expected"
  cp -a "$here/$name/out/files/." "$src/expected/"
fi
