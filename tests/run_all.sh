#!/usr/bin/env bash
# Builds and runs every test: the plain build with the install and package
# test, a build without GoogleTest and Google Benchmark, the builds under
# AddressSanitizer and UndefinedBehaviorSanitizer and under
# ThreadSanitizer, and each fuzz target
# for a bounded time from its committed corpus. Stops at the first failure;
# a missing tool or package is a failure too (tools/prerequisites.sh
# installs them).
#
# tests/run_all.sh --stress N builds the plain build alone and runs its
# ctest N times in a row with -j of twice the processors, beside as many
# busy processes as there are processors, and reports every test that
# failed at least once and how often (exit status 1 when any did; a test
# that runs over 10 minutes counts as failed). Not part of .ci/run: it
# shows tests that fail by chance on a loaded machine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
fuzz_seconds=${FUZZ_SECONDS:-30}

stress_rounds=
if [ $# -gt 0 ]; then
  if [ "$1" = "--stress" ] && [ $# -eq 2 ] && [[ "$2" =~ ^[1-9][0-9]{0,5}$ ]]; then
    stress_rounds=$2
  else
    echo "usage: tests/run_all.sh [--stress ROUNDS]" >&2
    exit 2
  fi
fi

missing=()
for tool in cmake ninja c++ clang++ readelf dpkg-deb; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "tests/run_all.sh: missing ${missing[*]}; run tools/prerequisites.sh first" >&2
  exit 1
fi

# The plain build, as .ci/run builds it.
plain_build() {
  cmake -S . -B build -G Ninja -DKORVANT_REQUIRE_TESTS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build build -j "$jobs"
}

if [ -n "$stress_rounds" ]; then
  echo "== plain build"
  plain_build
  processors=$(nproc 2>/dev/null || echo 2)
  busy=()
  stop_busy() {
    for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${busy[@]}"; do wait "$pid" 2>/dev/null || true; done
    busy=()
  }
  trap stop_busy EXIT
  for _ in $(seq 1 "$processors"); do
    (trap - EXIT; while :; do :; done) &
    busy+=($!)
  done
  logs=build/stress
  rm -rf "$logs"
  mkdir -p "$logs"
  declare -A failures=()
  failed_rounds=0
  started=$SECONDS
  echo "== ctest $stress_rounds times, -j $((2 * processors)), beside $processors busy processes"
  for round in $(seq 1 "$stress_rounds"); do
    failed_list=build/Testing/Temporary/LastTestsFailed.log
    rm -f "$failed_list"
    if ctest --test-dir build --output-on-failure --timeout 600 -j $((2 * processors)) \
        > "$logs/round-$round.log" 2>&1; then
      echo "round $round: passed"
      rm -f "$logs/round-$round.log"
      continue
    fi
    failed_rounds=$((failed_rounds + 1))
    names=()
    if [ -f "$failed_list" ]; then
      while IFS= read -r line; do names+=("${line#*:}"); done < "$failed_list"
    else
      names=("(ctest itself, see $logs/round-$round.log)")
    fi
    for name in "${names[@]}"; do failures["$name"]=$(( ${failures["$name"]:-0} + 1 )); done
    echo "round $round: ${#names[@]} failed (output in $logs/round-$round.log)"
  done
  stop_busy
  echo "== $stress_rounds rounds in $((SECONDS - started)) s, $failed_rounds with a failure"
  if [ ${#failures[@]} -eq 0 ]; then
    echo "no test failed"
    exit 0
  fi
  echo "tests that failed at least once (times failed of $stress_rounds):"
  for name in "${!failures[@]}"; do printf '%5d  %s\n' "${failures[$name]}" "$name"; done | sort -k2
  exit 1
fi

if ! ls tests/fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  echo "tests/run_all.sh: no fuzz targets in tests/fuzz" >&2
  exit 1
fi

echo "== plain build"
plain_build
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== install and Debian package"
bash tests/install/package_test.sh build

echo "== build without GoogleTest and Google Benchmark"
cmake -S . -B build-minimal -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-minimal -j "$jobs"
if [ -e build-minimal/korvant_tests ] || ls build-minimal/*_bench >/dev/null 2>&1; then
  echo "tests or benchmarks were built without GoogleTest and Google Benchmark" >&2
  exit 1
fi
ctest --test-dir build-minimal --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan -G Ninja -DKORVANT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DKORVANT_REQUIRE_TESTS=ON -DKORVANT_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== ThreadSanitizer build"
cmake -S . -B build-tsan -G Ninja -DKORVANT_THREAD_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVANT_REQUIRE_TESTS=ON -DKORVANT_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs"

echo "== fuzz targets, ${fuzz_seconds}s each"
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKORVANT_FUZZ=ON -DKORVANT_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$jobs" --target $(for f in tests/fuzz/*_fuzz.cpp; do basename "$f" .cpp; done)
for src in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  corpus="tests/fuzz/${name%_fuzz}_corpus"
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -a "$corpus/." "$work/"
  echo "-- $name"
  (cd build-fuzz && ASAN_OPTIONS=detect_leaks=0 "./$name" -max_total_time="$fuzz_seconds" \
    -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 "$work" 2>&1 | tail -15)
  rm -rf "$work"
done
echo "== all tests passed"
