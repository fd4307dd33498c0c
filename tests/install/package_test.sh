#!/usr/bin/env bash
# Installs a finished build twice, with `cmake --install --prefix` and as
# the Debian package of `cpack -G DEB` unpacked with `dpkg -x` into a
# scratch root, and checks each: the program is stripped, the manual page,
# the manual and the examples are in place, and the installed essays
# example, run with the installed program, gives the golden outputs byte
# for byte.
#   tests/install/package_test.sh <build dir>
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: package_test.sh <build dir>}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

is_stripped() {  # no symbol table and no debug sections left
  ! readelf -S --wide "$1" | grep -Eq '\.symtab|\.debug_'
}

check_tree() {  # label, root of the installed tree (holding bin/ and share/)
  local label=$1 root=$2
  echo "-- $label"
  local program="$root/bin/korvant" doc="$root/share/doc/korvant"
  [ -x "$program" ] || { fail "$label: no program at bin/korvant"; return; }
  is_stripped "$program" || fail "$label: bin/korvant is not stripped"
  [ -f "$root/share/man/man1/korvant.1" ] || fail "$label: no manual page share/man/man1/korvant.1"
  cmp -s "$doc/manual.md" "$src/docs/manual.md" || fail "$label: share/doc/korvant/manual.md differs"
  cmp -s "$doc/design-report.png" "$src/docs/design-report.png" ||
    fail "$label: share/doc/korvant/design-report.png (the manual's picture) differs"
  diff -r "$doc/examples" "$src/examples" >/dev/null || fail "$label: share/doc/korvant/examples differ"
  [ "$("$program" --version)" = "KORVANT Version No. 1.40" ] || fail "$label: --version"

  # The installed example, run by the installed program, as a golden case.
  local case="$scratch/$label-case"
  mkdir -p "$case/in"
  cp -a "$doc/examples/essays/." "$case/in/"
  rm -rf "$case/in/expected"
  cp "$src/tests/golden/example-essays/cmd" "$case/cmd"
  cp -a "$src/tests/golden/example-essays/out" "$case/out"
  "$src/tests/golden/run_case.sh" "$program" "$case" "$scratch/$label-run" ||
    fail "$label: the essays example does not give the golden outputs"
  for f in "$doc/examples/essays/expected/"*; do
    cmp -s "$f" "$case/out/files/$(basename "$f")" || fail "$label: expected/$(basename "$f") is not golden"
  done
}

# 1. cmake --install with a prefix, as the README shows it.
cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; exit 1; }
check_tree install "$scratch/prefix"

# 2. The Debian package, unpacked into a scratch root.
(cd "$build" && cpack -G DEB -B "$scratch/package") >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
debs=("$scratch"/package/korvant_*.deb)
[ -f "${debs[0]}" ] || { echo "FAILED: cpack made no korvant_*.deb"; exit 1; }
[ "$(dpkg-deb -f "${debs[0]}" Package)" = korvant ] || fail "package name"
dpkg -x "${debs[0]}" "$scratch/root"
check_tree package "$scratch/root/usr"

[ "$failed" = 0 ] && echo "install and package: passed"
exit "$failed"
