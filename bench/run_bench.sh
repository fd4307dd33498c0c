#!/usr/bin/env bash
# The full-run benchmark: generates two rater workloads with gen.py, runs
# korvant and the plain-awk program reference.awk on each, checks that the
# two ratings files are identical, and reports time, lines per second and
# peak memory; then times the counting pass alone (bench/count_lines.cpp,
# built here with the C++ compiler) against wc -l.
#   workload "default": gen.py defaults (8 ratings a line)
#   workload "variant": gen.py --items 20 --crlf --missing 0.2
# gen.py and reference.awk are taken from ../shared/bench beside the
# repository (KORVANT_BENCH_DIR=folder names another place). Last line: the
# larger of the two ratios of korvant's time to awk's.
#   bench/run_bench.sh [lines] [korvant binary]     (ROUNDS=n: runs per program, default 3)
# korvant runs with every processor and, again, with KORVANT_THREADS=1;
# THREADS="2 4 8" adds its time for each of those values. The last two
# lines: the larger ratio on one thread, then the larger with every
# processor.
# Program shapes (SHAPES="labels ifelse next column vars", all by default;
# SHAPES="" runs none), each on gen.py's data with a Keyword file written
# here, timed on one thread, on every processor and on each of THREADS,
# every thread count's ratings file compared byte for byte with the one
# thread's (and with awk's where the shape gives awk's ratings):
#   labels  raters known by label (no awk: korvant numbers them)
#   ifelse  a variable set in both branches of $IF/$ELSE, read after it
#   next    line groups of two lines, the second read with $N
#   column  fixed columns, each rating read as $S(8 + I)W1 (no missing ratings)
#   vars    2,000 variables assigned in every group (a tenth of the lines)
# BUSY=1: as many busy processes as processors (a plain loop each) run
# beside every timed run, stopped when the script ends (BUSY=n: n of them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
lines=${1:-1000000}
korvant=$(cd "$(dirname "${2:-$root/build/korvant}")" && pwd)/$(basename "${2:-korvant}")
[ -x "$korvant" ] || { echo "run_bench: no korvant binary at $korvant (build first)" >&2; exit 2; }
awk_bin=$(command -v mawk || true)
[ -n "$awk_bin" ] || { echo "run_bench: mawk is not installed" >&2; exit 2; }

# ../shared/bench from the repository root; in a linked worktree, from the
# root of the main checkout.
bench_dir=""
candidates=("${KORVANT_BENCH_DIR:-}" "$root/../shared/bench")
if common=$(git -C "$root" rev-parse --path-format=absolute --git-common-dir 2>/dev/null); then
  candidates+=("$(dirname "$common")/../shared/bench")
fi
for dir in "${candidates[@]}"; do
  if [ -n "$dir" ] && [ -f "$dir/gen.py" ] && [ -f "$dir/reference.awk" ]; then
    bench_dir=$(cd "$dir" && pwd)
    break
  fi
done
if [ -z "$bench_dir" ]; then
  echo "run_bench: gen.py and reference.awk not found in $root/../shared/bench" \
       "(set KORVANT_BENCH_DIR to their folder)" >&2
  exit 2
fi
gen_py=$bench_dir/gen.py
reference=$bench_dir/reference.awk

work=$(mktemp -d)
busy_pids=()
stop_busy() {
  if [ "${#busy_pids[@]}" -gt 0 ]; then kill "${busy_pids[@]}" 2>/dev/null || true; fi
  busy_pids=()
}
trap 'stop_busy; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM HUP
rounds=${ROUNDS:-3}  # each program runs this many times, in turns; the best run counts

run_once() {  # label, command...: keeps the best seconds and its peak kB
  local label=$1; shift
  /usr/bin/time -f "%e %M" -o "$work/time.$label" "$@" >"$work/out.$label" 2>&1
  read -r secs kb < "$work/time.$label"
  local best; eval "best=\${secs_$label:-}"
  if [ -z "$best" ] || [ "$(echo "$secs < $best" | bc -l)" = 1 ]; then
    eval "secs_$label=$secs; kb_$label=$kb"
  fi
}

report() {  # label: prints the best seconds, lines per second and peak kB (korvant1: one thread)
  local label=$1 secs kb
  eval "secs=\$secs_$label; kb=\$kb_$label"
  printf '%-10s %8.2f s  %12.0f lines/s  %8d kB peak\n' "$label" "$secs" \
    "$(echo "$lines / ($secs + 0.0001)" | bc -l)" "$kb"
}

best_of() {  # rounds, command...: the best wall time in seconds
  local rounds=$1 best=""; shift
  for _ in $(seq "$rounds"); do
    local start end
    start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N)
    local took; took=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$took < $best" | bc -l)" = 1 ]; then best=$took; fi
  done
  printf '%.4f' "$best"
}

quotient() {  # a, b: a / b to three places (a time of 0.00 s taken as 0.005 s)
  local a=$1 b=$2
  [ "$(echo "$b < 0.005" | bc -l)" = 1 ] && b=0.005
  printf '%.3f' "$(echo "$a / $b" | bc -l)"
}

# Keyword files of the program shapes: the head names the files, $FACETS = 3
# and the blank separator, then the lines of the shape.
shape_head() {  # data file name
  printf '%s\n' "\$INPUT = \"$1\"" '$OUTPUT = "RATINGS.TXT"' '$SPOUTPUT = "LABELS.TXT"' \
    '$FACETS = 3' '$SE = " "'
}
item_loop() {  # the gen.py loop over 8 items, indented by $1
  local in=$1
  printf '%s\n' "${in}I = 1" "${in}\$DO = 8" "${in}  \$LABEL = 3, I, \"Item \" + \$Q(I)" \
    "${in}  X = \$C(2 + I)" "${in}  \$IF = X <> \".\"" "${in}    \$RATING = X" "${in}  \$ENDIF" \
    "${in}  I = I + 1" "${in}\$AGAIN"
}
shape_keywords() {  # shape: its Keyword file on standard output
  case $1 in
    labels)
      shape_head DATA.TXT
      printf '%s\n' '$LABEL = 1, , "Rater " + $Q($C(1))' '$LABEL = 2, $C(2)'
      item_loop "" ;;
    ifelse)
      shape_head DATA.TXT
      printf '%s\n' '$LABEL = 1, $C(1)' '$LABEL = 2, $C(2)' 'I = 1' '$DO = 8' \
        '  $LABEL = 3, I, "Item " + $Q(I)' '  X = $C(2 + I)' '  $IF = X = "."' '    RATED = 0' \
        '  $ELSE' '    RATED = 1' '  $ENDIF' '  $IF = RATED = 1' '    $RATING = X' '  $ENDIF' \
        '  I = I + 1' '$AGAIN' ;;
    next)
      shape_head PAIRS.TXT
      # the two lines of a group written out, $N between them, so every
      # group reads the same number of lines
      printf '%s\n' '$LABEL = 1, $C(1)' '$LABEL = 2, $C(2)'
      item_loop ""
      printf '%s\n' '$N' '$LABEL = 1, $C(1)' '$LABEL = 2, $C(2)'
      item_loop "" ;;
    column)
      printf '%s\n' '$INPUT = "FIXED.TXT"' '$OUTPUT = "RATINGS.TXT"' '$SPOUTPUT = "LABELS.TXT"' \
        '$FACETS = 3' '$LABEL = 1, $S1W3' '$LABEL = 2, $S4W5' 'I = 1' '$DO = 8' \
        '  $LABEL = 3, I, "Item " + $Q(I)' '  $RATING = $S(8 + I)W1' '  I = I + 1' '$AGAIN' ;;
    vars)
      shape_head DATA.TXT
      printf '%s\n' '$LABEL = 1, $C(1)' '$LABEL = 2, $C(2)'
      for v in $(seq 2000); do printf 'V%d = $C(%d)\n' "$v" $((3 + v % 8)); done
      item_loop "" ;;
    *) echo "run_bench: no shape $1 (labels ifelse next column vars)" >&2; return 2 ;;
  esac
}
shape_what() {
  case $1 in
    labels) echo "raters known by label" ;;
    ifelse) echo "a variable set in both branches of \$IF/\$ELSE, read after it" ;;
    next) echo "groups of two lines, the second read with \$N" ;;
    column) echo "ratings read as \$S(8 + I)W1" ;;
    vars) echo "2,000 variables in every group" ;;
  esac
}

shape() {  # name: one program shape, timed on each thread count
  local name=$1 dir="$work/shape-$name" shape_lines=$lines gen_opts=()
  mkdir -p "$dir"
  case $name in
    vars) shape_lines=$(( lines / 10 > 1000 ? lines / 10 : 1000 )) ;;
    column) gen_opts=(--missing 0) ;;
  esac
  shape_keywords "$name" > "$dir/SHAPE.KEY" || exit 2
  python3 "$gen_py" --lines "$shape_lines" --dir "$dir" "${gen_opts[@]}" >/dev/null
  (
    cd "$dir"
    lines=$shape_lines  # for the lines per second of this shape
    local awk_data=DATA.TXT
    case $name in
      next)  # an even number of lines: every group has its second line
        head -n $(( shape_lines / 2 * 2 )) DATA.TXT > PAIRS.TXT
        awk_data=PAIRS.TXT ;;
      column)  # rater in columns 1-3, examinee in 4-8, the ratings from column 9
        "$awk_bin" '{ r = ""; for (i = 3; i <= NF; i++) r = r $i; printf "%03d%05d%s\n", $1, $2, r }' \
          DATA.TXT > FIXED.TXT ;;
    esac
    local with_awk=1
    [ "$name" = labels ] && with_awk=0
    unset secs_korvant secs_korvant1 secs_awk kb_korvant kb_korvant1 kb_awk
    for _ in $(seq "$rounds"); do
      KORVANT_THREADS=1 run_once korvant1 "$korvant" SHAPE.KEY
      cp RATINGS.TXT ONE.TXT
      run_once korvant "$korvant" SHAPE.KEY
      cmp -s RATINGS.TXT ONE.TXT || { echo "RATINGS FILES DIFFER (shape $name, every processor)"; exit 1; }
      if [ "$with_awk" = 1 ]; then
        run_once awk "$awk_bin" -f "$reference" -v K=8 -v labels=AWK-LABELS.TXT "$awk_data"
      fi
    done
    echo "shape $name ($(shape_what "$name"); $shape_lines lines), best of $rounds runs each:"
    report korvant
    report korvant1
    local summary
    summary="shape $name: one thread / every processor $(quotient "$secs_korvant1" "$secs_korvant")"
    if [ "$with_awk" = 1 ]; then
      summary+=", korvant/awk $(quotient "$secs_korvant" "$secs_awk")"
      summary+=" (on one thread: $(quotient "$secs_korvant1" "$secs_awk"))"
    fi
    for threads in ${THREADS:-}; do
      unset secs_korvant kb_korvant
      for _ in $(seq "$rounds"); do
        KORVANT_THREADS=$threads run_once korvant "$korvant" SHAPE.KEY
        cmp -s RATINGS.TXT ONE.TXT || { echo "RATINGS FILES DIFFER (shape $name, $threads threads)"; exit 1; }
      done
      printf 'threads %-3s' "$threads"
      report korvant
    done
    if [ "$with_awk" = 1 ]; then
      report awk
      "$awk_bin" -f "$reference" -v K=8 -v labels=AWK-LABELS.TXT "$awk_data" > AWK.TXT
      cmp -s ONE.TXT AWK.TXT || { echo "RATINGS FILES DIFFER (shape $name, korvant and awk)"; exit 1; }
      echo "ratings files identical (every thread count, and awk)"
    else
      echo "ratings files identical (every thread count)"
    fi
    echo "$summary"
  )
}

ratios=()
workload() {  # name, K, gen.py options...: one workload, its ratio into ratios
  local name=$1 k=$2; shift 2
  local dir="$work/$name"
  mkdir -p "$dir"
  python3 "$gen_py" --lines "$lines" --dir "$dir" "$@" >/dev/null
  unset secs_korvant secs_awk kb_korvant kb_awk
  (
    cd "$dir"
    for _ in $(seq "$rounds"); do
      run_once korvant "$korvant" RUN.KEY
      KORVANT_THREADS=1 run_once korvant1 "$korvant" RUN.KEY
      run_once awk "$awk_bin" -f "$reference" -v K="$k" -v labels=AWK-LABELS.TXT DATA.TXT
    done
    echo "workload $name (gen.py ${*:-defaults}), best of $rounds runs each:"
    report korvant
    report korvant1
    report awk
    "$awk_bin" -f "$reference" -v K="$k" -v labels=AWK-LABELS.TXT DATA.TXT > AWK.TXT
    if cmp -s RATINGS.TXT AWK.TXT; then
      echo "ratings files identical"
    else
      echo "RATINGS FILES DIFFER ($name)"
      exit 1
    fi
    echo "$secs_korvant $secs_awk $secs_korvant1" > "$work/ratio.$name"
    # korvant's time for each thread count of THREADS (best of the rounds)
    for threads in ${THREADS:-}; do
      unset secs_korvant kb_korvant
      for _ in $(seq "$rounds"); do
        KORVANT_THREADS=$threads run_once korvant "$korvant" RUN.KEY
      done
      cmp -s RATINGS.TXT AWK.TXT || { echo "RATINGS FILES DIFFER ($name, $threads threads)"; exit 1; }
      printf 'threads %-3s' "$threads"
      report korvant
    done
  )
  local ks ka k1
  read -r ks ka k1 < "$work/ratio.$name"
  local ratio; ratio=$(echo "$ks / $ka" | bc -l | cut -c1-5)
  local one; one=$(echo "$k1 / $ka" | bc -l | cut -c1-5)
  echo "korvant/awk ratio ($name): $ratio (on one thread: $one)"
  ratios+=("$ratio")
  ones+=("$one")
}
ones=()

if [ -n "${BUSY:-}" ] && [ "${BUSY}" != 0 ]; then
  busy_count=$(nproc)
  [ "$BUSY" -gt 1 ] 2>/dev/null && busy_count=$BUSY
  for _ in $(seq "$busy_count"); do
    ( trap - INT TERM HUP; while :; do :; done ) &
    busy_pids+=("$!")
  done
  echo "busy mode: $busy_count busy processes beside every run"
fi
echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"

workload default 8
workload variant 20 --items 20 --crlf --missing 0.2
for name in ${SHAPES-labels ifelse next column vars}; do
  shape "$name"
done
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"

# The counting pass alone (the same block counting the run uses), against
# wc -l; both the best of seven rounds.
if command -v "${CXX:-g++}" >/dev/null 2>&1 &&
   "${CXX:-g++}" -std=c++17 -O2 -I"$root" "$here/count_lines.cpp" "$root/platform/file_reading.cpp" \
     "$root/platform/system.cpp" -o "$work/count_lines" 2>"$work/count_lines.err"; then
  read -r counted count_secs < <("$work/count_lines" "$work/default/DATA.TXT")
  wc_secs=$(best_of 7 wc -l "$work/default/DATA.TXT")
  printf 'counting pass %.4f s (%d lines), wc -l %.4f s, ratio %.2f\n' "$count_secs" "$counted" \
    "$wc_secs" "$(echo "$count_secs / $wc_secs" | bc -l)"
else
  echo "counting pass not timed: bench/count_lines.cpp does not build" \
    "($(head -c 300 "$work/count_lines.err" 2>/dev/null | tr '\n' ' '))"
fi
larger_one=${ones[0]}
if [ "$(echo "${ones[1]} > $larger_one" | bc -l)" = 1 ]; then larger_one=${ones[1]}; fi
echo "korvant/awk ratio on one thread (larger of the two): $larger_one"
larger=${ratios[0]}
if [ "$(echo "${ratios[1]} > $larger" | bc -l)" = 1 ]; then larger=${ratios[1]}; fi
echo "korvant/awk ratio (larger of the two): $larger"
