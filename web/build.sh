#!/usr/bin/env bash
# Builds the web edition with Emscripten (Debian's emscripten package) and
# puts the page, ready to open or to serve, in web/dist/:
#   web/build.sh [build folder [cmake options...]]   (build-web by default)
# web/dist/index.html is the page; `node web/dist/korvant.js KEYFILE
# [words]` runs the program under Node on the files of the current folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-web}
[ $# -gt 0 ] && shift
jobs=${JOBS:-4}
# Debian's emscripten finds its JavaScript tools (acorn) here
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
if ! command -v emcmake >/dev/null 2>&1; then
  echo "web/build.sh: no emcmake; install Debian's emscripten (tools/prerequisites.sh web)" >&2
  exit 1
fi
# Emscripten builds its libraries once into its cache: a private cache when
# the shared one cannot be written.
cache=$(em-config CACHE 2>/dev/null || true)
if [ -z "${EM_CACHE:-}" ] && [ -n "$cache" ] && [ ! -w "$cache" ]; then
  export EM_CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/korvant-emscripten"
fi
emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j "$jobs"
rm -rf web/dist
cp -a "$build/web" web/dist
echo "web/build.sh: the page is web/dist/index.html"
