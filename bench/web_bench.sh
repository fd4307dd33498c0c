#!/usr/bin/env bash
# The web edition's benchmark: the default workload of gen.py (1,000,000
# lines unless told) run by the WebAssembly build under Node
# (web/dist/korvant.js, or build-web/web/korvant.js) and by the native
# program on one thread (KORVANT_THREADS=1); checks that both write the
# same files and prints each best time, peak memory and the ratio
# WebAssembly/native.
#   bench/web_bench.sh [lines] [korvant binary] [korvant.js]   (ROUNDS=n, default 3)
# gen.py is taken from ../shared/bench beside the repository, or from the
# folder KORVANT_BENCH_DIR names.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
lines=${1:-1000000}
korvant=${2:-$root/build/korvant}
script=${3:-}
if [ -z "$script" ]; then
  for candidate in "$root/web/dist/korvant.js" "$root/build-web/web/korvant.js"; do
    [ -f "$candidate" ] && { script=$candidate; break; }
  done
fi
[ -x "$korvant" ] || { echo "web_bench: no korvant binary at $korvant (build first)" >&2; exit 2; }
[ -n "$script" ] && [ -f "$script" ] || { echo "web_bench: no korvant.js (run web/build.sh first)" >&2; exit 2; }
korvant=$(cd "$(dirname "$korvant")" && pwd)/$(basename "$korvant")
script=$(cd "$(dirname "$script")" && pwd)/$(basename "$script")
node=$(command -v node || command -v nodejs) || { echo "web_bench: no node" >&2; exit 2; }

gen_py=""
candidates=("${KORVANT_BENCH_DIR:-}" "$root/../shared/bench")
if common=$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null); then
  candidates+=("$(dirname "$common")/../shared/bench")
fi
for dir in "${candidates[@]}"; do
  if [ -n "$dir" ] && [ -f "$dir/gen.py" ]; then gen_py=$(cd "$dir" && pwd)/gen.py; break; fi
done
[ -n "$gen_py" ] || { echo "web_bench: gen.py not found (set KORVANT_BENCH_DIR)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rounds=${ROUNDS:-3}
python3 "$gen_py" --lines "$lines" --dir "$work/data" >/dev/null
mkdir -p "$work/native" "$work/web"
cp -a "$work/data/." "$work/native/"
cp -a "$work/data/." "$work/web/"

best() {  # label, folder, command...: the best seconds and its peak kB into best_<label>
  local label=$1 dir=$2; shift 2
  local secs kb top="" topkb=""
  for _ in $(seq "$rounds"); do
    (cd "$dir" && KORVANT_THREADS=1 /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/console.$label" 2>&1)
    read -r secs kb < "$work/time"
    if [ -z "$top" ] || [ "$(echo "$secs < $top" | bc -l)" = 1 ]; then top=$secs; topkb=$kb; fi
  done
  eval "best_$label=$top; kb_$label=$topkb"
}
best native "$work/native" "$korvant" RUN.KEY
best web "$work/web" "$node" "$script" RUN.KEY

echo "default workload, $lines lines, best of $rounds runs each:"
printf '%-22s %8.2f s  %12.0f lines/s  %8d kB peak\n' "native, one thread" "$best_native" \
  "$(echo "$lines / ($best_native + 0.0001)" | bc -l)" "$kb_native"
printf '%-22s %8.2f s  %12.0f lines/s  %8d kB peak\n' "WebAssembly, Node" "$best_web" \
  "$(echo "$lines / ($best_web + 0.0001)" | bc -l)" "$kb_web"
same=yes
for f in "$work/native"/*; do
  name=$(basename "$f")
  case $name in *.TXT|*.txt|*.LAB|*.lab) ;; *) continue ;; esac
  [ -f "$work/web/$name" ] || { same=no; echo "missing in the web run: $name"; continue; }
  # the "; Run on" time may differ
  cmp -s <(sed 's/^; Run on .*//' "$f") <(sed 's/^; Run on .*//' "$work/web/$name") ||
    { same=no; echo "differs: $name"; }
done
[ "$same" = yes ] && echo "outputs identical" || { echo "OUTPUTS DIFFER"; exit 1; }
echo "WebAssembly/native ratio: $(echo "$best_web / $best_native" | bc -l | cut -c1-5)"
