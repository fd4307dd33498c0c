#!/usr/bin/env python3
"""The linked subsets of the transcript against a count of their own.

design_subsets_test.py KORVANT [DESIGNS]

Generates designs of random links (raters in panels that rate only their own
examinees, now and then a rater crossing over, items rated or left out, lines
given twice), runs korvant on each on one thread and on four threads in chunks
of three line groups (the design counted by the workers, and by the applying
thread as for a run of very many elements), and checks:
  - the runs write the same console and the same files;
  - the subsets the transcript names are those of a breadth-first search per
    pair of facets over the ratings file itself (replications and element
    ranges read back, empty slots of a range no rating);
  - for each pair in subsets, the claim of the warning: adding 1 to the
    elements of one facet in a subset and taking 1 from those of the other
    facet in the same subset leaves the sum of element values of every rating
    unchanged, for every subset;
  - the elements never rated and the rating categories agree with the count.
"""
import os
import random
import re
import subprocess
import sys
import tempfile
from collections import Counter, defaultdict, deque

KORVANT = os.path.abspath(sys.argv[1])
DESIGNS = int(sys.argv[2]) if len(sys.argv) > 2 else 60
NAMES = ["Raters", "Examinees", "Items"]

KEY = """$INPUT = data.txt
$OUTPUT = ratings.txt
$SPOUTPUT = labels.txt
$FACETS = 3
$SE = " "
$FL = 1, "Raters"
$FL = 2, "Examinees"
$FL = 3, "Items"
$LABEL = 1, $C(1)
$LABEL = 2, $C(2)
K = 1
$DO = {items}
  $LABEL = 3, K
  S = $C(K + 2)
  $IF = S <> "."
    $RATING = S
  $ENDIF
  K = K + 1
$AGAIN
"""


def make_design(rng):
    raters = rng.randint(2, 8)
    examinees = rng.randint(2, 14)
    items = rng.randint(1, 4)
    panels = rng.randint(1, 3)
    rater_panel = {r: rng.randrange(panels) for r in range(1, raters + 1)}
    examinee_panel = {e: rng.randrange(panels) for e in range(1, examinees + 1)}
    lines = []
    for r in range(1, raters + 1):
        for e in range(1, examinees + 1):
            same = rater_panel[r] == examinee_panel[e]
            if (same and rng.random() < 0.7) or (not same and rng.random() < 0.03):
                scores = []
                for _ in range(items):
                    roll = rng.random()
                    scores.append("." if roll < 0.15 else ("33" if roll > 0.98 else str(rng.randint(1, 5))))
                line = "%d %d %s" % (r, e, " ".join(scores))
                lines.append(line)
                if rng.random() < 0.05:
                    lines.append(line)  # the same line twice: a replication
    rng.shuffle(lines)
    # an examinee labelled by a line whose ratings are all left out
    if rng.random() < 0.3:
        lines.append("%d %d %s" % (1, examinees + 1, " ".join(["."] * items)))
    return items, "\n".join(lines) + "\n"


def read_ratings(path):
    """Every rating of the ratings file as (elements, text)."""
    out = []
    with open(path, encoding="latin-1") as f:
        for raw in f:
            fields = raw.rstrip("\r\n").split(",")
            times = 1
            if fields[0].startswith("R"):
                times = int(fields[0][1:])
                fields = fields[1:]
            heads, values = fields[:3], fields[3:]
            ranges = []
            for h in heads:
                lo, _, hi = h.partition("-")
                ranges.append((int(lo), int(hi or lo)))
            vary = [i for i, (lo, hi) in enumerate(ranges) if lo != hi]
            if not vary:
                assert len(values) == 1, raw
                for _ in range(times):
                    out.append((tuple(lo for lo, _ in ranges), values[0]))
                continue
            v = vary[0]
            lo, hi = ranges[v]
            assert len(values) == hi - lo + 1, raw
            for k, value in enumerate(values):
                if value == "":
                    continue  # an empty slot is no rating
                elements = [r[0] for r in ranges]
                elements[v] = lo + k
                for _ in range(times):
                    out.append((tuple(elements), value))
    return out


def labelled_elements(path):
    """Facet -> element numbers of the label file."""
    facets = defaultdict(list)
    facet = None
    with open(path, encoding="latin-1") as f:
        in_labels = False
        for raw in f:
            line = raw.rstrip("\r\n")
            if line.startswith("Labels ="):
                in_labels = True
                continue
            if not in_labels or line == "*":
                facet = None if line == "*" else facet
                continue
            m = re.match(r"^(\d+),", line)
            if facet is None and m:
                facet = int(m.group(1))
                continue
            m = re.match(r"^(\d+)=", line)
            if m and facet is not None:
                facets[facet].append(int(m.group(1)))
    return facets


def expected_subsets(ratings, a, b):
    """Subsets of the rated elements of facets a and b, largest first; ties
    in the order met: facet a by number, then facet b."""
    graph = defaultdict(set)
    for elements, _ in ratings:
        x, y = (a, elements[a - 1]), (b, elements[b - 1])
        graph[x].add(y)
        graph[y].add(x)
    order = sorted(n for n in graph if n[0] == a) + sorted(n for n in graph if n[0] == b)
    seen, subsets = set(), []
    for start in order:
        if start in seen:
            continue
        seen.add(start)
        queue, members = deque([start]), []
        while queue:
            node = queue.popleft()
            members.append(node)
            for other in graph[node]:
                if other not in seen:
                    seen.add(other)
                    queue.append(other)
        members.sort(key=lambda n: (order.index(n)))
        subsets.append(members)
    subsets.sort(key=len, reverse=True)  # stable: ties keep the order met
    return subsets


def shift_leaves_sums(ratings, a, b, subset):
    """Element values 0, +1 for facet a in the subset and -1 for facet b in it:
    every rating's sum of element values stays 0."""
    value = {}
    for f, e in subset:
        value[(f, e)] = 1 if f == a else -1
    for elements, _ in ratings:
        total = sum(value.get((f, elements[f - 1]), 0) for f in (1, 2, 3))
        if total != 0:
            return False
    return True


def run(folder, env_extra):
    env = dict(os.environ)
    env.pop("KORVANT_THREADS", None)
    env.pop("KORVANT_TEST_CHUNK_LINES", None)
    env.update(env_extra)
    result = subprocess.run([KORVANT, "RUN.KEY"], cwd=folder, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    files = {}
    for name in ("ratings.txt", "labels.txt"):
        with open(os.path.join(folder, name), "rb") as f:
            files[name] = re.sub(rb"; Run on [^\r\n]*", b"", f.read())
    return result.returncode, result.stdout.decode("latin-1"), files


def design_lines(console):
    lines = console.split("\n")
    for i, line in enumerate(lines):
        if line.startswith("Number of ratings ="):
            return [x for x in lines[i + 1:] if x]
    raise AssertionError("no summary in:\n" + console)


def check(seed, problems):
    rng = random.Random(seed)
    items, data = make_design(rng)
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "RUN.KEY"), "w") as f:
            f.write(KEY.format(items=items))
        with open(os.path.join(folder, "data.txt"), "w") as f:
            f.write(data)
        status, console, files = run(folder, {"KORVANT_THREADS": "1"})
        if status != 0:
            problems.append("seed %d: exit status %d\n%s" % (seed, status, console))
            return
        ratings = read_ratings(os.path.join(folder, "ratings.txt"))
        labelled = labelled_elements(os.path.join(folder, "labels.txt"))
        status4, console4, files4 = run(folder, {"KORVANT_THREADS": "4",
                                                 "KORVANT_TEST_CHUNK_LINES": "3"})
        # the same with the design counted by the applying thread
        status5, console5, files5 = run(folder, {"KORVANT_THREADS": "4",
                                                 "KORVANT_TEST_CHUNK_LINES": "3",
                                                 "KORVANT_TEST_WORKER_TALLY_BYTES": "1"})
    if (status4, console4, files4) != (status, console, files):
        problems.append("seed %d: four threads differ from one" % seed)
    if (status5, console5, files5) != (status, console, files):
        problems.append("seed %d: four threads, counted by the applying thread, differ" % seed)
    got = design_lines(console)
    want = []
    rated = {f: sorted({el[f - 1] for el, _ in ratings}) for f in (1, 2, 3)}
    warnings = []
    for a in (1, 2, 3):
        for b in range(a + 1, 4):
            if len(rated[a]) <= 1 or len(rated[b]) <= 1:
                continue
            subsets = expected_subsets(ratings, a, b)
            for s in subsets:
                if not shift_leaves_sums(ratings, a, b, s):
                    problems.append("seed %d: the shift of a subset of %d and %d changes a "
                                    "rating's sum" % (seed, a, b))
            if len(subsets) == 1:
                continue
            warnings.append("Warning: %s and %s fall into %d subsets that share no rating; "
                            "their measures cannot be compared across subsets"
                            % (NAMES[a - 1], NAMES[b - 1], len(subsets)))
            for k, s in enumerate(subsets[1:6], start=2):
                names = ["%d-%d" % n for n in s[:10]] + (["..."] if len(s) > 10 else [])
                warnings.append("  Subset %d: %d element%s: %s"
                                % (k, len(s), "" if len(s) == 1 else "s", ", ".join(names)))
            if len(subsets) > 6:
                warnings.append("  and %d more subsets" % (len(subsets) - 6))
    want += warnings if warnings else ["Linked subsets: 1"]
    never = []
    for f in (1, 2, 3):
        n = len(set(labelled.get(f, [])) - set(rated[f]))
        if n:
            never.append("%d of %s" % (n, NAMES[f - 1]))
    if never:
        want.append("Elements never rated: " + ", ".join(never))
    counts = Counter(text for _, text in ratings)
    if counts and len(counts) <= 20:
        want.append("Rating categories: " + ", ".join(
            "%s (%d)" % (t, counts[t]) for t in sorted(counts, key=lambda t: (float(t), t))))
    if got != want:
        problems.append("seed %d: transcript\n  %s\nexpected\n  %s"
                        % (seed, "\n  ".join(got), "\n  ".join(want)))
    return len(warnings) > 0


def main():
    problems = []
    split = 0
    for seed in range(DESIGNS):
        if check(seed, problems):
            split += 1
    for p in problems:
        print(p)
    print("%d designs, %d in subsets: %s" % (DESIGNS, split, "FAILED" if problems else "ok"))
    # the designs must try both outcomes to mean anything
    if split == 0 or split == DESIGNS:
        print("the designs do not cover both linked and unlinked cases")
        return 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
