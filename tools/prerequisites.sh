#!/usr/bin/env bash
# Installs the Debian or Ubuntu packages that are missing, with apt-get
# (through sudo when not run as root); prints nothing when all are there.
#   tools/prerequisites.sh build   what building the program needs
#   tools/prerequisites.sh web     what building and testing the web edition
#                                  needs (Emscripten, Node with npm, Chromium)
#   tools/prerequisites.sh         all of them: what tests/run_all.sh needs
# The same packages in one line, to install them by hand:
#   sudo apt-get install cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev googletest libbenchmark-dev mawk python3 lintian emscripten chromium
set -euo pipefail

build_packages=(cmake ninja-build g++)
test_packages=(clang libgtest-dev googletest libbenchmark-dev mawk python3 lintian chromium)
# Emscripten brings Node (nodejs); npm comes with some builds of Node and
# is a package of its own with others.
web_packages=(cmake ninja-build emscripten chromium)
case "${1:-all}" in
  build) wanted=("${build_packages[@]}") ;;
  web) wanted=("${web_packages[@]}") ;;
  all) wanted=("${build_packages[@]}" "${test_packages[@]}" "${web_packages[@]}") ;;
  *) echo "usage: tools/prerequisites.sh [build | web]" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  # Another system: the tools must be there already (the libraries are
  # looked for by cmake, which names any that is missing).
  tools=(cmake ninja c++)
  [ "${1:-all}" = all ] && tools+=(clang++ python3 readelf)
  [ "${1:-all}" = build ] || tools+=(emcc node npm chromium)
  for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null 2>&1 || {
      echo "tools/prerequisites.sh: no apt-get here and no $tool; install the equivalents of:" \
        "${wanted[*]}" >&2
      exit 1
    }
  done
  exit 0
fi

missing() {  # packages...: prints those that are not installed
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || echo "$pkg"
  done
}

updated=no
install() {  # packages...
  [ $# -gt 0 ] || return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || {
      echo "tools/prerequisites.sh: not root and no sudo; as root run: apt-get install $*" >&2
      exit 1
    }
    sudo=(sudo)
  fi
  echo "Installing: $*"
  [ "$updated" = yes ] || "${sudo[@]}" apt-get update
  updated=yes
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "$@"
}

mapfile -t need < <(missing "${wanted[@]}")
install "${need[@]}"
if [ "${1:-all}" != build ] && ! command -v npm >/dev/null 2>&1; then
  install npm
fi

# The fuzz targets and the sanitizers need the runtime libraries of the
# installed clang, whose package name carries its major version.
if [ "${1:-all}" = all ]; then
  major=$(clang++ --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -1)
  if [ -n "$major" ] && [ "$major" -ge 14 ]; then
    mapfile -t need < <(missing "libclang-rt-$major-dev")
    install "${need[@]}"
  fi
fi
