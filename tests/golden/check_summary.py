#!/usr/bin/env python3
"""Checks a summary file of a golden run against the rest of the run.

check_summary.py SUMMARY STDOUT STDERR STATUS

The summary must parse as JSON, hold every member, and agree with the exit
status, with the fault report on standard error, and, where the transcript
was printed, with the figures of the transcript: the line and line-group
counts, the output names, the ratings and data lines, and each facet's
count of elements found.
"""
import json
import re
import sys

summary_path, stdout_path, stderr_path, status_path = sys.argv[1:5]
problems = []


def text(path):
    with open(path, "rb") as f:
        return f.read().decode("latin-1").replace("\r\n", "\n")


try:
    with open(summary_path, "rb") as f:
        summary = json.loads(f.read().decode("utf-8"))
except ValueError as e:
    print("SUMMARY: %s does not parse: %s" % (summary_path, e))
    sys.exit(1)
out = text(stdout_path)
err = text(stderr_path)
status = int(text(status_path).strip())

members = ["status", "exit", "fault", "input", "outputs", "ratings", "dataLines", "facets",
           "warnings", "notices", "threads", "seconds", "consoleWriteFailed"]
missing = [m for m in members if m not in summary]
if missing:
    print("SUMMARY: members missing: %s" % missing)
    sys.exit(1)


def expect(what, got, want):
    if got != want:
        problems.append("%s is %r, the run says %r" % (what, got, want))


expect("exit", summary["exit"], status)
expect("status", summary["status"],
       "fault" if summary["fault"] is not None else ("break" if status == 130 else "ok"))
if summary["fault"] is not None:
    fault = summary["fault"]
    if fault["message"] not in err:
        problems.append("fault message %r is not on standard error" % fault["message"])
    if fault["line"] is not None and "(in line %d)" % fault["line"] not in err:
        problems.append("fault line %r is not in the report" % fault["line"])
    expect("outputs written", [summary["outputs"][k]["written"] for k in ("labels", "ratings")],
           [False, False])
if not err.strip():
    expect("warnings and notices", (summary["warnings"], summary["notices"]), (0, 0))
if not isinstance(summary["seconds"], (int, float)) or summary["seconds"] < 0:
    problems.append("seconds is %r" % summary["seconds"])

numbers = {}
for label, pattern in (("lines", r"^Input file lines: (\d+) $"),
                       ("lineGroups", r"^Input file line groups: (\d+) $"),
                       ("ratings", r"^Number of ratings = (\d+)  Lines of data = \d+ $"),
                       ("dataLines", r"^Number of ratings = \d+  Lines of data = (\d+) $")):
    m = re.search(pattern, out, re.M)
    if m:
        numbers[label] = int(m.group(1))
if numbers:
    expect("input lines", summary["input"]["lines"], numbers["lines"])
    expect("input line groups", summary["input"]["lineGroups"], numbers["lineGroups"])
    expect("ratings", summary["ratings"], numbers["ratings"])
    expect("dataLines", summary["dataLines"], numbers["dataLines"])
    for key, label in (("labels", "Label specifications written to $Spoutput file: "),
                       ("ratings", "Formatted ratings written to $Output file: ")):
        m = re.search("^" + re.escape(label) + "(.*)$", out, re.M)
        expect("%s file" % key, summary["outputs"][key]["name"], m.group(1).strip() if m else None)
    # each facet's last "f-n" of the element counts
    found = {}
    at = out.rfind("Number of facet - number of elements found:")
    if at >= 0:
        for facet, count in re.findall(r" (\d+)-(\d+)", out[at:].split("\nPhase ")[0]):
            found[int(facet)] = int(count)
        for entry in summary["facets"]:
            expect("elements of facet %d" % entry["facet"], entry["elements"],
                   found.get(entry["facet"], 0))
for entry in summary["facets"]:
    if not 0 <= entry["labelled"] <= entry["elements"]:
        problems.append("facet %d: %r labelled of %r" % (entry["facet"], entry["labelled"], entry["elements"]))

for p in problems:
    print("SUMMARY: " + p)
sys.exit(1 if problems else 0)
