# The ratings file of the benchmark workload, written by hand in awk for
# comparison: rater, examinee and K item ratings per line ("." = none),
# merged into data lines with element ranges and replication counts.
BEGIN { nf = 3; pt = ""; pr = 0; rf = 0 }

function emit(   line, f) {
  if (pt == "") return
  line = (pr > 1) ? ("R" pr ",") : ""
  for (f = 1; f <= nf; f++) {
    line = line pe[f]
    if (f == rf && pe[f] < rh) line = line "-" rh
    line = line ","
  }
  printf "%s\r\n", line pt
  pr = 0
}

function start(rating, r,   f) {
  if (rating == "") return
  for (f = 1; f <= nf; f++) pe[f] = c[f]
  pt = rating; rf = 0; pr = r
}

function commas(n,   s) { s = ""; while (n-- > 0) s = s ","; return s }

function rate(rating, r,   f, v, lo, hi, e, k, i, n) {
  if (rating == "" || length(pt) > 200) { emit(); start(rating, r); return }
  if (pt == "") { start(rating, r); return }
  for (f = 1; f <= nf; f++) {
    if (c[f] == pe[f] && f == rf) { emit(); start(rating, r); return }
    if (c[f] != pe[f]) {
      if (rf == 0) { rf = f; rh = pe[f] }
      if (f != rf) { emit(); start(rating, r); return }
    }
  }
  if (rf == 0) {
    if (rating == pt) { pr += r; return }
    emit(); start(rating, r); return
  }
  if (r != pr) { emit(); start(rating, r); return }
  v = rf; lo = pe[v]; hi = rh; e = c[v]
  if (e < lo && hi - e < 100) { pt = rating commas(lo - e) pt; pe[v] = e; return }
  if (e > hi && e - lo < 100) { pt = pt commas(e - hi) rating; rh = e; return }
  if (lo < e && e < hi) {
    n = e - lo; k = 0
    for (i = 1; i <= length(pt); i++) if (substr(pt, i, 1) == "," && ++k == n) break
    if (substr(pt, i + 1, 1) == ",") { pt = substr(pt, 1, i) rating substr(pt, i + 1); return }
  }
  emit(); start(rating, r)
}

{
  c[1] = $1 + 0; c[2] = $2 + 0
  for (i = 1; i <= NF - 2; i++) {
    c[3] = i
    if ($(i + 2) != ".") rate($(i + 2), 1)
  }
}

END { rate("", 1) }
