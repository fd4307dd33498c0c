#!/usr/bin/env bash
# Builds the web edition and runs its tests: the golden runs of
# web/tests/golden_table.txt through `node korvant.js` and through the
# page's engine in memory, and the page in headless Chromium driven by
# puppeteer-core (installed here with npm ci from web/package-lock.json).
#   web/test.sh [build folder]   (build-web by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-web}
jobs=${JOBS:-4}
bash web/build.sh "$build" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
(cd web && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
ctest --test-dir "$build" --output-on-failure -j "$jobs"
# golden cases that the web table neither runs nor names as left out
missing=()
for case in tests/golden/*/; do
  name=$(basename "$case")
  grep -qw -- "$name" web/tests/golden_table.txt || missing+=("$name")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "web/test.sh: golden cases not in web/tests/golden_table.txt: ${missing[*]}"
fi
