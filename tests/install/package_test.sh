#!/usr/bin/env bash
# Installs a finished build twice, with `cmake --install --prefix` and as
# the Debian package of `cpack -G DEB` unpacked with `dpkg -x` into a
# scratch root, and checks each: the program is stripped, the manual page
# (gzipped, naming the installed manual), the manual, the examples, the
# copyright file (Debian's machine-readable form, holding LICENSE), the
# changelog and the bash completion are in place, --help names the
# installed manual, and the installed essays example, run with the
# installed program, gives the golden outputs byte for byte. The package
# must pass lintian without an error.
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

check_tree() {  # label, root of the installed tree (holding bin/ and share/), its prefix
  local label=$1 root=$2 installed_doc=$3/share/doc/korvant
  echo "-- $label"
  local program="$root/bin/korvant" doc="$root/share/doc/korvant"
  [ -x "$program" ] || { fail "$label: no program at bin/korvant"; return; }
  is_stripped "$program" || fail "$label: bin/korvant is not stripped"
  local page="$root/share/man/man1/korvant.1.gz"
  if [ -f "$page" ]; then
    gzip -dc "$page" | grep -qF "$installed_doc/manual.md" ||
      fail "$label: the manual page does not name $installed_doc/manual.md"
    gzip -dc "$page" | grep -q '@KORVANT' && fail "$label: the manual page keeps a placeholder"
  else
    fail "$label: no manual page share/man/man1/korvant.1.gz"
  fi
  [ ! -e "$root/share/man/man1/korvant.1" ] || fail "$label: an uncompressed manual page"
  cmp -s "$doc/manual.md" "$src/docs/manual.md" || fail "$label: share/doc/korvant/manual.md differs"
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
    "$doc/copyright" || fail "$label: no machine-readable copyright file"
  grep -q '^Copyright: .*The KORVANT developers$' "$doc/copyright" || fail "$label: copyright holder"
  diff <(sed -n '5,$p' "$src/LICENSE") <(sed -n '/^License: Expat$/,$p' "$doc/copyright" | sed '1d; s/^ //; s/^\.$//') \
    >/dev/null || fail "$label: the copyright file does not hold the licence of LICENSE"
  gzip -dc "$doc/changelog.Debian.gz" | head -1 | grep -q '^korvant (1.40-1) ' ||
    fail "$label: no changelog.Debian.gz of 1.40-1"
  cmp -s "$root/share/bash-completion/completions/korvant" "$src/packaging/korvant.bash" ||
    fail "$label: no bash completion share/bash-completion/completions/korvant"
  "$src/tests/install/completion_test.sh" "$root/share/bash-completion/completions/korvant" >/dev/null ||
    fail "$label: the installed bash completion"
  "$program" --help | grep -qF "Manual: $(cd "$doc" && pwd -P)/manual.md (installed)," ||
    fail "$label: --help does not name the installed manual"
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
check_tree install "$scratch/prefix" "$scratch/prefix"

# 2. The Debian package, unpacked into a scratch root.
(cd "$build" && cpack -G DEB -B "$scratch/package") >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
debs=("$scratch"/package/korvant_*.deb)
[ -f "${debs[0]}" ] || { echo "FAILED: cpack made no korvant_*.deb"; exit 1; }
[ "$(dpkg-deb -f "${debs[0]}" Package)" = korvant ] || fail "package name"
dpkg -x "${debs[0]}" "$scratch/root"
check_tree package "$scratch/root/usr" /usr

# lintian: no error (the maintainer address is a placeholder, a warning)
if command -v lintian >/dev/null 2>&1; then
  lintian --allow-root --tag-display-limit 0 "${debs[0]}" > "$scratch/lintian.log" 2>&1 || true
  if grep -q '^E: ' "$scratch/lintian.log"; then
    fail "lintian errors:"; grep '^E: ' "$scratch/lintian.log"
  fi
  grep '^W: ' "$scratch/lintian.log" || true
else
  fail "no lintian (tools/prerequisites.sh installs it)"
fi

[ "$failed" = 0 ] && echo "install and package: passed"
exit "$failed"
