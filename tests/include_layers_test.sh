#!/usr/bin/env bash
# Checks the layers by their includes: each folder of the program includes
# only the folders below it, in the order driver, keywords, formatting, run,
# expressions, platform; and platform/file_calls.h stays inside the file
# sources of platform/.
#   tests/include_layers_test.sh [source folder]
set -u
src=${1:-$(cd "$(dirname "$0")/.." && pwd)}
layers=(driver keywords formatting run expressions platform)
failed=0
for ((i = 0; i < ${#layers[@]}; ++i)); do
  folder=${layers[i]}
  above=("${layers[@]:0:i}")
  [ ${#above[@]} -eq 0 ] && continue
  pattern=$(IFS='|'; echo "${above[*]}")
  while IFS= read -r hit; do
    echo "$hit: $folder/ includes a folder above it"
    failed=1
  done < <(grep -nE "^#include \"($pattern)/" "$src/$folder"/*.h "$src/$folder"/*.cpp 2>/dev/null |
             sed "s|^$src/||")
done
while IFS= read -r hit; do
  case "$hit" in
    platform/file_*.cpp:*) ;;
    *) echo "$hit: platform/file_calls.h is for the file sources of platform/"; failed=1 ;;
  esac
done < <(cd "$src" && grep -rn --include='*.h' --include='*.cpp' '#include "platform/file_calls.h"' \
           driver run keywords formatting expressions platform tests 2>/dev/null)
[ "$failed" -eq 0 ] && echo "include layers hold"
exit "$failed"
