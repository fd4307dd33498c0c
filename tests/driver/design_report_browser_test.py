#!/usr/bin/env python3
"""The design report page in a real browser.

design_report_browser_test.py KORVANT CHROMIUM SOURCE [--keep SCREENSHOT.png]

Runs the bundled examples panels/ (two panels of raters in two subsets) and
essays/ (one linked design) with --report, loads each page from its file in
headless Chromium, and checks that
  - the DOM (--dump-dom) holds the figures of the run's transcript: the lines,
    line groups, ratings and data lines of the summary, the design lines
    (the warning, every element the transcript names, "Linked subsets: 1"),
    and each rating category with its count;
  - the page fetches nothing and runs no script;
  - a screenshot of it is not blank.
--keep copies the screenshot of the panels report there (docs/ keeps it).
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

KORVANT, CHROMIUM, SOURCE = (os.path.abspath(a) for a in sys.argv[1:4])
KEEP = sys.argv[5] if len(sys.argv) > 5 and sys.argv[4] == "--keep" else None
problems = []


def browser(profile, *args):
    command = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--hide-scrollbars", "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        command.append("--no-sandbox")  # the sandbox refuses to run as root
    result = subprocess.run(command + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL, timeout=120)
    return result.stdout.decode("utf-8", "replace")


def png_pixels(path):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, width, height, kind = 8, b"", 0, 0, 0
    while at < len(data):
        size, name = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + size]
        if name == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and kind in (2, 6), "unexpected PNG kind"
        elif name == b"IDAT":
            idat += body
        at += 12 + size
    step = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * step
    rows, before = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind_of_filter, row = line[0], bytearray(line[1:])
        for x in range(stride):
            a = row[x - step] if x >= step else 0
            b = before[x]
            c = before[x - step] if x >= step else 0
            if kind_of_filter == 1:
                row[x] = (row[x] + a) & 255
            elif kind_of_filter == 2:
                row[x] = (row[x] + b) & 255
            elif kind_of_filter == 3:
                row[x] = (row[x] + (a + b) // 2) & 255
            elif kind_of_filter == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(row)
        before = row
    return width, height, rows, step


def check_screenshot(path, name):
    width, height, rows, step = png_pixels(path)
    inked = coloured = 0
    for row in rows[::4]:
        for x in range(0, width * step, step * 4):
            r, g, b = row[x], row[x + 1], row[x + 2]
            if min(r, g, b) < 200:
                inked += 1
            if max(r, g, b) - min(r, g, b) > 60:
                coloured += 1
    total = len(rows[::4]) * len(range(0, width * step, step * 4))
    if inked < total * 0.01:
        problems.append("%s: the screenshot is blank (%d of %d pixels inked)" % (name, inked, total))
    if coloured == 0:
        problems.append("%s: the screenshot has no colour (no bars, no heat map)" % name)


def run_example(example, keyword_file, name, folder):
    work = os.path.join(folder, name)
    shutil.copytree(os.path.join(SOURCE, "examples", example), work)
    shutil.rmtree(os.path.join(work, "expected"), ignore_errors=True)
    result = subprocess.run([KORVANT, "--report", "report.html", keyword_file], cwd=work,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL)
    console = result.stdout.decode("latin-1")
    if result.returncode != 0:
        problems.append("%s: exit status %d\n%s" % (name, result.returncode, console))
        return None, None
    page = os.path.join(work, "report.html")
    html = open(page, encoding="utf-8").read()
    if re.search(r"<script|<link|<img|@import|https?://(?!www\.w3\.org/2000/svg)", html):
        problems.append("%s: the page fetches or runs something" % name)
    profile = os.path.join(folder, name + "-profile")
    dom = browser(profile, "--dump-dom", "file://" + page)
    shot = os.path.join(folder, name + ".png")
    browser(profile, "--window-size=1280,1700", "--screenshot=" + shot, "file://" + page)
    if not os.path.exists(shot):
        problems.append("%s: no screenshot" % name)
    else:
        check_screenshot(shot, name)
    return console, dom, shot


def text_of(dom):
    """The DOM's text with tags dropped and entities undone."""
    text = re.sub(r"<[^>]+>", " ", dom)
    for entity, char in (("&lt;", "<"), ("&gt;", ">"), ("&quot;", '"'), ("&amp;", "&")):
        text = text.replace(entity, char)
    return re.sub(r"\s+", " ", text)


def check_figures(name, console, dom):
    text = text_of(dom)
    if "Design report" not in text:
        problems.append("%s: the DOM holds no report:\n%s" % (name, dom[:400]))
        return
    numbers = {
        "Input file lines": r"Input file lines: (\d+)",
        "Input file line groups": r"Input file line groups: (\d+)",
        "Number of ratings": r"Number of ratings = (\d+)",
        "Lines of data": r"Lines of data = (\d+)",
    }
    for label, pattern in numbers.items():
        value = re.search(pattern, console).group(1)
        if not re.search(re.escape(label) + r" " + value + r"\b", text):
            problems.append("%s: the DOM lacks %s %s" % (name, label, value))
    lines = console.split("\n")
    after = lines[[i for i, l in enumerate(lines) if l.startswith("Number of ratings")][0] + 1:]
    for line in filter(None, after):
        if line.startswith("Warning: ") or line == "Linked subsets: 1":
            wanted = line.rstrip()
            if wanted not in text:
                problems.append("%s: the DOM lacks the line %r" % (name, wanted))
        elif line.startswith("  Subset "):
            for element in line.split(": ", 2)[2].split(", "):
                if element != "..." and element not in text:
                    problems.append("%s: the DOM lacks the element %r" % (name, element))
        elif line.startswith("Rating categories: "):
            for item in line[len("Rating categories: "):].split(", "):
                category, count = re.match(r"^(.*) \((\d+)\)$", item).groups()
                if not re.search(r">%s</text>" % re.escape(category), dom) or \
                        not re.search(r"<title>%s: %s</title>" % (re.escape(category), count), dom):
                    problems.append("%s: the chart lacks category %s (%s)" % (name, category, count))
        elif line.startswith("Elements never rated: "):
            for item in line[len("Elements never rated: "):].split(", "):
                count, facet = item.split(" of ", 1)
                if not re.search(re.escape(facet) + r" .*?" + count + " never rated", text):
                    problems.append("%s: the DOM lacks %s never rated of %s" % (name, count, facet))


def main():
    with tempfile.TemporaryDirectory() as folder:
        for example, keyword_file, name in (("panels", "PANELS.KEY", "panels"),
                                            ("essays", "ESSAYS.KEY", "essays")):
            console, dom, shot = run_example(example, keyword_file, name, folder)
            if console is None:
                continue
            check_figures(name, console, dom)
            if name == "panels" and "Warning: Raters and Essays fall into 2 subsets" not in console:
                problems.append("panels: the transcript does not warn of the two subsets")
            if name == "panels" and KEEP and os.path.exists(shot):
                shutil.copyfile(shot, KEEP)
    for p in problems:
        print(p)
    print("design report in the browser: %s" % ("FAILED" if problems else "ok"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
