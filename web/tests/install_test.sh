#!/usr/bin/env bash
# Installs a finished web build with `cmake --install --prefix` into a
# scratch folder and checks it: the page is in share/korvant/web with
# every file it loads, and the installed command for Node, run on the
# essays example, gives the golden outputs byte for byte.
#   web/tests/install_test.sh <web build folder>
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: install_test.sh <web build folder>}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; exit 1; }
web="$scratch/prefix/share/korvant/web"
for f in index.html page.js page.css examples.js korvant-worker.js korvant.js; do
  [ -f "$web/$f" ] || fail "no share/korvant/web/$f"
done
# every script and style the page names is installed beside it
for f in $(sed -n 's/.*\(src\|href\)="\([^":]*\)".*/\2/p' "$src/web/index.html"); do
  [ -f "$web/$f" ] || fail "the page loads $f, which is not installed"
done
printf '#!/bin/sh\nexec node "%s/korvant.js" "$@"\n' "$web" > "$scratch/korvant"
chmod +x "$scratch/korvant"
"$src/tests/golden/run_case.sh" "$scratch/korvant" "$src/tests/golden/example-essays" "$scratch/run" ||
  fail "the installed korvant.js does not give the golden outputs of the essays example"
[ "$failed" = 0 ] && echo "web install: passed"
exit "$failed"
