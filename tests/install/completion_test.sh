#!/usr/bin/env bash
# Loads the bash completion of korvant into a plain bash and checks what it
# completes, in a folder of Keyword files, a data file and a subfolder.
#   tests/install/completion_test.sh [completion script]
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
script=$(cd "$(dirname "${1:-$src/packaging/korvant.bash}")" && pwd)/$(basename "${1:-korvant.bash}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch A.KEY b.key data.txt notes.keys
mkdir sub

# completes WORDS...: what the completion offers for the last word, sorted,
# one line of blank-separated entries
completes() {
  bash --norc --noprofile -c '
    source "$1" || exit 1
    complete -p korvant | grep -q -- "-F _korvant" || { echo "not registered"; exit 1; }
    shift
    COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); COMPREPLY=()
    _korvant
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " " | sed "s/ $//"' _ "$script" "$@"
}

failed=0
check() {  # want, words...
  local want=$1
  shift
  local got
  got=$(completes "$@")
  if [ "$got" != "$want" ]; then
    echo "FAIL: korvant ${*:2}: [$got] (want [$want])"
    failed=1
  fi
}

check '--check --help --quiet --summary --version -h -q' korvant -
check '--summary' korvant --su
check 'A.KEY b.key sub/' korvant ''         # first Keyword files and folders
check 'A.KEY' korvant A
check 'A.KEY b.key data.txt notes.keys sub' korvant b.key ''   # then any file
check 'A.KEY b.key data.txt notes.keys sub' korvant -q '$SE=,' b.key ''
check 'A.KEY b.key sub/' korvant -q '$SE=,' ''                 # no Keyword file yet
check '- A.KEY b.key data.txt notes.keys sub' korvant --summary ''
check 'A.KEY b.key sub/' korvant --summary s.json ''           # its file names no Keyword file
check '\$OUTPUT=' korvant b.key '$OU'
check "'\$FACETS= '\$FL=" korvant "'\$f"
check '\$SE= \$SPE= \$SPINPUT= \$SPOUTPUT=' korvant '$S'
check '' korvant '$X'

[ $failed = 0 ] && echo "bash completion: passed"
exit $failed
