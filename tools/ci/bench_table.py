#!/usr/bin/env python3
"""Prints one table of every benchmark's ratio lines.

Reads the output files a run of the benchmarks left (one NAME.txt per program) and prints, for
each line of the form "ratio NAME: FIGURE (mark M, met|short)" or "ratio NAME: FIGURE", the
program, the ratio's name, the figure, the mark and whether it is met: the ones that fall short
first, then those without a mark, then the met ones. A program that printed no ratio line, or
ended with a failure, is listed as such. Exits 0 whatever falls short: it reports, it does not gate.
"""
import os
import re
import sys

ESCAPES = re.compile(r"\x1b\[[0-9;]*m")
LINE = re.compile(r"^ratio (?P<name>.+): (?P<figure>\S+)(?: \(mark (?P<mark>[^,]+), (?P<state>met|short)\))?$")


def rows_of(folder):
    rows, silent = [], []
    for entry in sorted(os.listdir(folder)):
        if not entry.endswith(".txt"):
            continue
        program = entry[:-4]
        status = None
        found = False
        with open(os.path.join(folder, entry), encoding="utf-8", errors="replace") as f:
            for raw in f:
                line = ESCAPES.sub("", raw.rstrip("\n"))
                if line.startswith("exit status: "):
                    status = line[len("exit status: "):]
                    continue
                m = LINE.match(line)
                if not m:
                    continue
                found = True
                rows.append((program, m["name"], m["figure"], m["mark"] or "", m["state"] or ""))
        if not found or (status not in (None, "0")):
            silent.append((program, status or "?", found))
    return rows, silent


def main(argv):
    if len(argv) != 2 or argv[1] in ("-h", "--help"):
        print("Usage: bench_table.py FOLDER")
        return 0 if len(argv) == 2 else 2
    rows, silent = rows_of(argv[1])
    order = {"short": 0, "": 1, "met": 2}
    rows.sort(key=lambda r: (order[r[4]], r[0], r[1]))
    head = ("benchmark", "ratio", "figure", "mark", "")
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(4)]
    print("  ".join(h.ljust(w) for h, w in zip(head, widths)) + "  met")
    for r in rows:
        print("  ".join(str(v).ljust(w) for v, w in zip(r, widths)) + "  " + (r[4] or "-"))
    short = sum(1 for r in rows if r[4] == "short")
    met = sum(1 for r in rows if r[4] == "met")
    print(f"\n{len(rows)} ratios: {short} short of their marks, {met} met, {len(rows) - short - met} without a mark")
    for program, status, found in silent:
        if found:
            print(f"{program}: ended with status {status}")
        else:
            print(f"{program}: printed no ratio line (status {status})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
