#!/usr/bin/env python3
"""Progress on a terminal: korvant runs with its console on a
pseudo-terminal. The counting pass shows the bytes counted and Phase 4 the
lines read of the total, each shown after the text printed so far and taken
away again (backspaces, then "erase to the end of the line") before the
next text; the element counts found so far are written out before the
first progress of Phase 4. Without the progress texts the terminal shows
what a pipe gets, byte for byte. The first progress of a pass is shown at
once, so nothing here depends on timing.

terminal_progress_test.py KORVANT
"""
import os
import pty
import re
import subprocess
import sys
import tempfile

korvant = os.path.abspath(sys.argv[1])
work = tempfile.mkdtemp()
with open(os.path.join(work, "k.key"), "w") as f:
    f.write('$INPUT = d.txt\n$OUTPUT = o.out\n$FACETS = 2\n$SE = " "\n'
            '$LABEL = 1, $C(1)\n$LABEL = 2, $C(2)\n$RATING = $C(3)\n')
with open(os.path.join(work, "d.txt"), "w") as f:
    for i in range(120000):  # more than one block of the counting pass
        f.write("%d %d %d\n" % (i % 7 + 1, i % 3 + 1, i % 5))

STATUS = re.compile(rb" (\d+) of (\d+) (bytes counted|lines)(\x08+)")
ERASE = b"\x1b[K"
problems = []


def on_terminal(threads):
    env = dict(os.environ, KORVANT_THREADS=str(threads))
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.execve(korvant, [korvant, "k.key"], env)
    chunks = []
    while True:
        try:
            data = os.read(fd, 65536)
        except OSError:  # the terminal closes with the program
            break
        if not data:
            break
        chunks.append(data)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), b"".join(chunks).replace(b"\r\n", b"\n")


def on_pipe(threads):
    env = dict(os.environ, KORVANT_THREADS=str(threads))
    run = subprocess.run([korvant, "k.key"], cwd=work, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return run.returncode, run.stdout


for threads in (1, 4):
    status, shown = on_terminal(threads)
    piped_status, piped = on_pipe(threads)
    where = "KORVANT_THREADS=%d: " % threads
    if status != 0 or piped_status != 0:
        problems.append(where + "exit status %d on the terminal, %d on a pipe" % (status, piped_status))
    found = list(STATUS.finditer(shown))
    kinds = [m.group(3) for m in found]
    if b"bytes counted" not in kinds:
        problems.append(where + "no progress of the counting pass")
    if b"lines" not in kinds:
        problems.append(where + "no progress of Phase 4")
    for m in found:
        if len(m.group(4)) != m.end(3) - m.start():
            problems.append(where + "the cursor does not go back over %r" % m.group(0))
        if not shown.startswith(ERASE, m.end()) and m.end() != len(shown):
            problems.append(where + "progress %r not taken away before the next text" % m.group(0))
        if int(m.group(1)) > int(m.group(2)):
            problems.append(where + "progress beyond its total: %r" % m.group(0))
    first_lines = next((m for m in found if m.group(3) == b"lines"), None)
    if first_lines is not None:
        before = shown[:first_lines.start()]
        if not re.search(rb"Number of facet - number of elements found:\n 1-1 2-1", before):
            problems.append(where + "the element counts were not written out before the progress")
        at = shown.find(b"Phase 4:")
        if first_lines.start() < at:
            problems.append(where + "Phase 4 progress before the Phase 4 line")
    plain = STATUS.sub(b"", shown).replace(ERASE, b"")
    if plain != piped:
        problems.append(where + "the terminal shows other text than a pipe gets:\n%r\n%r" % (plain[:600], piped[:600]))

for p in problems:
    print("FAIL: " + p)
if not problems:
    print("progress shown on a terminal only, and taken away again")
sys.exit(1 if problems else 0)
