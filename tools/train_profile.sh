#!/usr/bin/env bash
# Training runs for a build optimized with a profile: runs an instrumented
# korvant over made-up rater data of a few common shapes and over the
# bundled examples, so the compiler learns which ways the format program
# usually takes. The counts land in the profile folder the instrumented
# program was built for; the outputs are thrown away.
#   tools/train_profile.sh KORVANT STAMP
# Writes STAMP when done; does nothing when STAMP is newer than KORVANT.
set -euo pipefail
korvant=$1
stamp=$2
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -e "$stamp" ] && [ "$stamp" -nt "$korvant" ]; then
  exit 0
fi
# counts of an earlier build of the program do not add to these
find "$(dirname "$stamp")" -maxdepth 1 -name '*.gcda' -delete 2>/dev/null || true
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# rater examinee and `items` ratings a line, "." for some missing ones;
# `sep` between fields, `cr` = 1 ends lines with CR+LF.
make_data() {  # file lines items missing-percent sep cr
  awk -v lines="$2" -v items="$3" -v missing="$4" -v sep="$5" -v cr="$6" 'BEGIN {
    srand(17)
    for (n = 0; n < lines; n++) {
      rater = int(n / 500) % 40 + 1
      line = rater sep (n % 500 + 1)
      for (k = 1; k <= items; k++) {
        r = rand() * 100 < missing ? "." : int(rand() * 7)
        line = line sep r
      }
      printf "%s%s\n", line, (cr ? "\r" : "")
    }
  }' > "$1"
}

make_key() {  # folder items separator-line
  cat > "$1/RUN.KEY" <<EOF
; training run: raters, examinees and items
\$INPUT = "DATA.TXT"
\$OUTPUT = "RATINGS.TXT"
\$SPOUTPUT = "LABELS.TXT"
\$FACETS = 3
$3
\$FL = 1, "Raters"
\$FL = 2, "Examinees"
\$FL = 3, "Items"
\$LABEL = 1, \$C(1)
\$LABEL = 2, \$C(2)
I = 1
\$DO = $2
  \$LABEL = 3, I, "Item " + \$Q(I)
  X = \$C(2 + I)
  \$IF = X <> "."
    \$RATING = X
  \$ENDIF
  I = I + 1
\$AGAIN
EOF
}

run_in() {  # folder, environment...: one run, its outcome not looked at
  local dir=$1; shift
  (cd "$dir" && env "$@" "$korvant" RUN.KEY </dev/null >/dev/null 2>&1) || true
}

if command -v awk >/dev/null 2>&1; then
  mkdir -p "$work/blanks" "$work/crlf" "$work/commas"
  make_data "$work/blanks/DATA.TXT" 60000 8 2 " " 0
  make_key "$work/blanks" 8 '$SE = " "'
  make_data "$work/crlf/DATA.TXT" 60000 20 20 " " 1
  make_key "$work/crlf" 20 '$SE = " "'
  make_data "$work/commas/DATA.TXT" 30000 12 10 "," 0
  make_key "$work/commas" 12 ''
  for dir in blanks crlf commas; do
    run_in "$work/$dir" KORVANT_THREADS=1
  done
  run_in "$work/crlf" KORVANT_THREADS=4
fi

# the bundled examples, each in a copy of its folder
for example in "$root"/examples/*/; do
  name=$(basename "$example")
  cp -r "$example" "$work/example-$name"
  for key in "$work/example-$name"/*.KEY; do
    (cd "$work/example-$name" && "$korvant" "$(basename "$key")" </dev/null >/dev/null 2>&1) || true
  done
done
touch "$stamp"
