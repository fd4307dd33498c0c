#!/usr/bin/env python3
"""Keeps the user's manual, the manual page and the examples true to the program.

check_manual.py <source folder>

1. Every fenced block of docs/manual.md follows a marker comment:
     <!-- golden: CASE/PATH -->       the block is the whole file tests/golden/CASE/PATH
     <!-- golden-part: CASE/PATH -->  the block is a run of whole lines of that file
     <!-- golden-cmd: CASE -->        the block is `korvant` and the words of CASE/cmd
     <!-- shell -->                   a build or install command, not a run
   Files compare line by line with CR+LF taken as LF; the date and time of a
   "; Run on" line, and the seconds and threads of a summary, are not compared. CASE/out/console stands for what a
   terminal shows of the run: the text of CASE/out/stdout and of
   CASE/out/stderr, each stream's in its order, taken turn about (a warning
   may close a line that the transcript opened). The golden runs themselves check that the
   program still writes these files.
2. Every message in the manual's fault list (the first code span of each table
   row between <!-- messages --> and <!-- /messages -->) occurs in the sources.
3. The keywords of the manual's keyword list (between <!-- keywords --> and
   <!-- /keywords -->) are those of the KEYWORDS section of docs/korvant.1.
4. Each example folder equals the in/ of its golden cases (tests/golden/examples.map),
   and every file of its expected/ equals an output file of one of those cases.
5. Shell commands: every command of the manual (a block marked shell) and of
   README.md (an indented line) that names KORVANT.$$$ quotes it, so that the
   shell leaves the $$ alone; and every "cd" of a README command stands in a
   subshell "( ... )", so that each command leaves the shell where it was.
"""
import os
import re
import shlex
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
golden = os.path.join(root, "tests", "golden")
problems = []

RUN_ON = re.compile(r"^; Run on \d\d-\d\d-\d{4} \d\d:\d\d:\d\d$")
# the time and the threads of a summary differ from run to run
SUMMARY_VARIES = re.compile(r'^  "(seconds|threads)": [0-9.]+,$')


def masked(line):
    if RUN_ON.match(line):
        return "; Run on (time)"
    return SUMMARY_VARIES.sub(r'  "\1": ?,', line)


def lines_of(data):
    text = data.decode("latin-1")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    out = []
    for line in lines:
        if line.endswith("\r"):
            line = line[:-1]
        out.append(masked(line))
    return out


def read_lines(path):
    with open(path, "rb") as f:
        return lines_of(f.read())


def interleaves(block, out, err, whole):
    """The block's lines are the text of `out` and `err` (lists of lines)
    taken turn about, each in its order: all of both (whole), or a run of
    each that begins at a line start (part)."""
    text = "".join(line + "\n" for line in block)
    out = "".join(line + "\n" for line in out)
    err = "".join(line + "\n" for line in err)

    def line_starts(t):
        return [0] + [k + 1 for k, c in enumerate(t) if c == "\n"]

    starts = [(0, 0)] if whole else [(a, b) for a in line_starts(out) for b in line_starts(err)]
    for a, b in starts:
        states = {(a, b)}
        for c in text:
            states = ({(i + 1, j) for i, j in states if i < len(out) and out[i] == c} |
                      {(i, j + 1) for i, j in states if j < len(err) and err[j] == c})
            if not states:
                break
        if whole:
            states = {(i, j) for i, j in states if i == len(out) and j == len(err)}
        if states and block:
            return True
    return False


# ---------------------------------------------------------------- 1. blocks
manual_path = os.path.join(root, "docs", "manual.md")
manual = open(manual_path, encoding="latin-1").read().split("\n")
marker = re.compile(r"^<!-- (golden|golden-part|golden-cmd|shell)(?::\s*(\S+))? -->$")
pending = None
i = 0
blocks = 0
while i < len(manual):
    line = manual[i]
    m = marker.match(line.strip())
    if m:
        pending = (m.group(1), m.group(2), i + 1)
        i += 1
        continue
    if line.startswith("```"):
        start = i + 1
        j = start
        while j < len(manual) and not manual[j].startswith("```"):
            j += 1
        block = [masked(b) for b in manual[start:j]]
        blocks += 1
        where = "docs/manual.md:%d" % (i + 1)
        if pending is None:
            problems.append(where + ": block without a golden marker")
        else:
            kind, target, _ = pending
            if kind == "shell":
                pass
            elif kind == "golden-cmd":
                cmd = os.path.join(golden, target, "cmd")
                words = read_lines(cmd) if os.path.exists(cmd) else []
                text = " ".join(block).strip()
                if text.startswith("$ "):
                    text = text[2:]
                try:
                    said = shlex.split(text)
                except ValueError as e:
                    said = ["(unreadable: %s)" % e]
                if said[:1] != ["korvant"] or said[1:] != words:
                    problems.append("%s: command %r is not the run of %s (%r)" % (where, said, target, words))
            elif target.endswith("/out/console"):
                folder = os.path.join(golden, target[:-len("console")])
                streams = [os.path.join(folder, s) for s in ("stdout", "stderr")]
                if not all(os.path.isfile(s) for s in streams):
                    problems.append("%s: no tests/golden/%sstdout and stderr" % (where, target[:-len("console")]))
                elif not interleaves(block, read_lines(streams[0]), read_lines(streams[1]), kind == "golden"):
                    problems.append("%s: block differs from the console of tests/golden/%s" % (where, target))
            else:
                path = os.path.join(golden, target)
                if not os.path.isfile(path):
                    problems.append("%s: no file tests/golden/%s" % (where, target))
                else:
                    want = read_lines(path)
                    if kind == "golden":
                        ok = block == want
                    else:
                        n = len(block)
                        ok = n > 0 and any(want[k:k + n] == block for k in range(len(want) - n + 1))
                    if not ok:
                        problems.append("%s: block differs from tests/golden/%s" % (where, target))
        pending = None
        i = j + 1
        continue
    if line.strip() and pending is not None and i > pending[2]:
        problems.append("docs/manual.md:%d: marker not followed by a block" % pending[2])
        pending = None
    i += 1
if blocks == 0:
    problems.append("docs/manual.md: no example blocks found")


def region(name):
    text = "\n".join(manual)
    m = re.search(r"<!-- %s -->(.*?)<!-- /%s -->" % (name, name), text, re.S)
    if not m:
        problems.append("docs/manual.md: no <!-- %s --> region" % name)
        return ""
    return m.group(1)


# ---------------------------------------------------------------- 2. messages
sources = []
for folder in ("driver", "run", "keywords", "expressions", "formatting", "platform"):
    for dirpath, _, files in os.walk(os.path.join(root, folder)):
        for f in files:
            if f.endswith((".cpp", ".h")):
                sources.append(open(os.path.join(dirpath, f), encoding="latin-1").read())
source_text = "\n".join(sources)
count = 0
for row in region("messages").split("\n"):
    if not row.startswith("|") or row.startswith("|---"):
        continue
    first = row.split("|")[1]
    spans = re.findall(r"`([^`]+)`", first)
    if not spans:
        continue
    count += 1
    msg = spans[0]
    if msg not in source_text and msg.replace("\\", "") not in source_text:
        problems.append("docs/manual.md: message %r is not in the sources" % msg)
if count < 40:
    problems.append("docs/manual.md: the fault list names only %d messages" % count)

# ---------------------------------------------------------------- 3. keywords
listed = set()
for row in region("keywords").split("\n"):
    if row.startswith("|") and not row.startswith("|---"):
        listed.update(re.findall(r"`(\$[A-Z]+)`", row.split("|")[1]))
page = open(os.path.join(root, "docs", "korvant.1"), encoding="latin-1").read()
m = re.search(r"^\.SH KEYWORDS$(.*?)^\.SH ", page, re.S | re.M)
paged = set(re.findall(r"^\.B \\?(\$[A-Z]+)", m.group(1), re.M)) if m else set()
if len(listed) != 22:
    problems.append("docs/manual.md: the keyword list has %d keywords, not 22" % len(listed))
if listed != paged:
    problems.append("docs/korvant.1: KEYWORDS differ from the manual: only in the manual %s, only in the page %s"
                    % (sorted(listed - paged), sorted(paged - listed)))

# ---------------------------------------------------------------- 4. examples


def files_under(top, skip=None):
    found = {}
    for dirpath, dirs, files in os.walk(top):
        if skip and os.path.abspath(dirpath) == os.path.abspath(top) and skip in dirs:
            dirs.remove(skip)
        for f in files:
            p = os.path.join(dirpath, f)
            found[os.path.relpath(p, top)] = p
    return found


mapping = {}
for line in open(os.path.join(golden, "examples.map")):
    if line.strip() and not line.startswith("#"):
        case, example = line.split()
        mapping.setdefault(example, []).append(case)
for example in sorted(os.listdir(os.path.join(root, "examples"))):
    folder = os.path.join(root, "examples", example)
    if not os.path.isdir(folder):
        continue
    cases = mapping.get(example)
    if not cases:
        problems.append("examples/%s: no golden case in examples.map" % example)
        continue
    mine = files_under(folder, skip="expected")
    outputs = {}
    for case in cases:
        theirs = files_under(os.path.join(golden, case, "in"))
        if sorted(mine) != sorted(theirs):
            problems.append("examples/%s and tests/golden/%s/in hold different files" % (example, case))
        for rel in set(mine) & set(theirs):
            if open(mine[rel], "rb").read() != open(theirs[rel], "rb").read():
                problems.append("examples/%s/%s differs from tests/golden/%s/in" % (example, rel, case))
        outputs.update(files_under(os.path.join(golden, case, "out", "files")))
    expected = files_under(os.path.join(folder, "expected")) if os.path.isdir(os.path.join(folder, "expected")) else {}
    if not expected:
        problems.append("examples/%s: no expected/ outputs" % example)
    for rel, path in expected.items():
        if rel not in outputs or read_lines(path) != read_lines(outputs[rel]):
            problems.append("examples/%s/expected/%s is not an output of its golden cases" % (example, rel))

# ---------------------------------------------------------------- 5. commands
HEAD_FILE_UNQUOTED = re.compile(r"(?<!')KORVANT\.\$\$\$(?!')")


def check_command(where, line):
    if "KORVANT." in line and "KORVANT.\\$\\$\\$" not in line and HEAD_FILE_UNQUOTED.search(line):
        problems.append("%s: KORVANT.$$$ unquoted in a command: %s" % (where, line.strip()))


for n, line in enumerate(manual):
    if line.strip() == "<!-- shell -->":
        k = n + 2
        while k < len(manual) and not manual[k].startswith("```"):
            check_command("docs/manual.md:%d" % (k + 1), manual[k])
            k += 1
readme = open(os.path.join(root, "README.md"), encoding="latin-1").read().split("\n")
commands = 0
for n, line in enumerate(readme):
    if not line.startswith("    ") or not line.strip():
        continue
    commands += 1
    where = "README.md:%d" % (n + 1)
    check_command(where, line)
    depth = 0
    for k, c in enumerate(line):
        depth += {"(": 1, ")": -1}.get(c, 0)
        if line.startswith("cd ", k) and (k == 0 or not line[k - 1].isalnum()) and depth == 0:
            problems.append("%s: \"cd\" outside a subshell leaves the shell elsewhere: %s" % (where, line.strip()))
if commands < 4:
    problems.append("README.md: only %d commands found" % commands)

for p in problems:
    print(p)
print("%d blocks, %d messages, %d keywords checked: %s" %
      (blocks, count, len(listed), "FAILED" if problems else "ok"))
sys.exit(1 if problems else 0)
