#!/usr/bin/env python3
"""Checks the layering of the sources.

KVT: platform headers and the environment only inside KVT/Host/; a library includes only its own
folders and those of the libraries before it, in the order KVT/CMakeLists.txt declares them
(kvt_subsystem(target DIRS ...)), read each run so new libraries and folders need no edit here.
Rigscope: platform headers and the environment only inside Rigscope/Linux/, SDL also in the report
window and the collector of the multimedia library's version.

usage: check_layering.py SOURCE_DIR
"""

import os
import re
import sys

PLATFORM = re.compile(
    r'^(SDL|GL/|EGL/|sys/|linux/)|^(unistd|pthread|dlfcn|cpuid|fcntl|dirent|poll|sched|semaphore|signal|spawn|pwd)\.h$')
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
GETENV = re.compile(r'\b(secure_)?getenv\s*\(')
SOURCE = (".cpp", ".c", ".h", ".hpp", ".inl")
# Rigscope files where SDL is the job: the report window and the multimedia-version collector.
RIGSCOPE_SDL = {"Rigscope/ReportWindow.cpp", "Rigscope/ReportWindow.h", "Rigscope/SystemInfo.cpp", "Rigscope/SystemInfo.h"}


def strip_comments(text):
    """The text with comments and string literals blanked, lines kept."""
    def blank(m):
        return re.sub(r"[^\n]", " ", m.group(0))
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"', blank, text, flags=re.S)


def libraries(cmake_path):
    """[(target, [(folder, recursive)])] in the order KVT/CMakeLists.txt declares them."""
    text = re.sub(r"#[^\n]*", "", open(cmake_path, encoding="utf-8").read())
    found = []
    for m in re.finditer(r"kvt_subsystem\(\s*(\w+)(.*?)\)", text, re.S):
        words = m.group(2).split()
        dirs, mode = [], None
        for w in words:
            if w in ("DIRS", "DEPS"):
                mode = w
            elif mode == "DIRS":
                dirs.append((w[:-3], True) if w.endswith("/**") else (w, False))
        found.append((m.group(1), dirs))
    return found


def library_of(path, libs):
    """Index of the library whose folder holds PATH (relative to KVT/), the deepest folder winning;
    None for a file of no library (the program's own main)."""
    folder = os.path.dirname(path)
    best, depth = None, -1
    for index, (_, dirs) in enumerate(libs):
        for d, recursive in dirs:
            if folder == d or (recursive and folder.startswith(d + "/")):
                if len(d) > depth:
                    best, depth = index, len(d)
    return best


def sources(root):
    for base, dirs, files in os.walk(root):
        dirs.sort()
        for f in sorted(files):
            if f.endswith(SOURCE):
                yield os.path.join(base, f)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    top = os.path.abspath(sys.argv[1])
    kvt = os.path.join(top, "KVT")
    libs = libraries(os.path.join(kvt, "CMakeLists.txt"))
    problems = []

    for full in sources(kvt):
        rel = os.path.relpath(full, kvt)
        shown = "KVT/" + rel
        raw = open(full, encoding="utf-8", errors="replace").read()
        code = strip_comments(raw)
        in_host = rel.startswith("Host/")
        mine = library_of(rel, libs)
        for m in INCLUDE.finditer(raw):
            line = raw.count("\n", 0, m.start()) + 1
            if code[m.start():m.end()].strip() == "":
                continue  # inside a comment
            name = m.group(2)
            if PLATFORM.search(name) and not in_host:
                problems.append(f"{shown}:{line}: platform header <{name}> outside KVT/Host/")
            if m.group(1) != '"' or mine is None:
                continue
            here = os.path.normpath(os.path.join(os.path.dirname(rel), name))
            target = here if os.path.exists(os.path.join(kvt, here)) else os.path.normpath(name)
            if not os.path.exists(os.path.join(kvt, target)):
                continue  # not a file of the game's libraries (a writer, a generated file)
            theirs = library_of(target, libs)
            if theirs is not None and theirs > mine:
                problems.append(f"{shown}:{line}: {libs[mine][0]} includes \"{name}\" of the later library "
                                f"{libs[theirs][0]} (order of KVT/CMakeLists.txt)")
        if not in_host:
            for m in GETENV.finditer(code):
                line = code.count("\n", 0, m.start()) + 1
                problems.append(f"{shown}:{line}: reads the environment outside KVT/Host/")

    rig = os.path.join(top, "Rigscope")
    for full in sources(rig):
        rel = os.path.relpath(full, top)
        if rel.startswith("Rigscope/Linux/"):
            continue
        raw = open(full, encoding="utf-8", errors="replace").read()
        code = strip_comments(raw)
        for m in INCLUDE.finditer(raw):
            if code[m.start():m.end()].strip() == "":
                continue
            name = m.group(2)
            line = raw.count("\n", 0, m.start()) + 1
            if PLATFORM.search(name) and not (name.startswith("SDL") and rel in RIGSCOPE_SDL):
                problems.append(f"{rel}:{line}: platform header <{name}> outside Rigscope/Linux/")
        for m in GETENV.finditer(code):
            line = code.count("\n", 0, m.start()) + 1
            problems.append(f"{rel}:{line}: reads the environment outside Rigscope/Linux/")

    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layering problem(s)")
        return 1
    print("layering holds: " + ", ".join(t for t, _ in libs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
