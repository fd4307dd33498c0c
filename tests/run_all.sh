#!/usr/bin/env bash
# Builds and runs every test: the plain build, the build under
# AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target
# for a bounded time from its committed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-30}

echo "== plain build"
cmake -S . -B build -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
cmake -S . -B build-asan -G Ninja -DKORVANT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

if command -v clang++ >/dev/null 2>&1 && ls tests/fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  echo "== fuzz targets, ${fuzz_seconds}s each"
  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKORVANT_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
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
fi
echo "== all tests passed"
