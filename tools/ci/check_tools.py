#!/usr/bin/env python3
"""Checks every program in bin/ against the tools' shared command-line rules.

For each tool found in BIN (the game and the reporter keep their own command lines and are left
out), run in an empty folder of its own:
  TOOL --help            exit 0, first line "Usage: TOOL", an "Exit status:" section last
  TOOL --no-such-option  exit 2, one line on standard error starting "TOOL: "
  TOOL ARGS...           (from the inputs list, MISSING naming a file that does not exist)
                         exit 1, one line on standard error starting "TOOL: <that file>: "
  the same with MISSING as a FIFO with no writer (refused at once, never waited on), and as an
                         empty folder (no crash; a failure is one line)
and none of them may create or delete anything in the folder. A program in BIN that the inputs
list does not name fails the check, so a new tool gets its line when it lands.

usage: check_tools.py BIN INPUTS_LIST
"""

import os
import shlex
import subprocess
import sys
import tempfile

OWN_COMMAND_LINES = {"kvt", "rigscope"}
TIMEOUT = 30  # seconds; only a hung tool comes near it


def read_inputs(path):
    """TOOL -> list of argument lists ([] for a tool that reads no input file)."""
    inputs = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            words = shlex.split(line)
            tool, rest = words[0], words[1:]
            inputs.setdefault(tool, [])
            if rest != ["-"]:
                if not any("MISSING" in w for w in rest):
                    sys.exit(f"{path}:{number}: no MISSING in the arguments of {tool}")
                inputs[tool].append(rest)
    return inputs


def run(exe, args, folder):
    before = sorted(os.listdir(folder))
    try:
        done = subprocess.run([exe] + args, cwd=folder, capture_output=True, timeout=TIMEOUT,
                              stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return None, "", "", [f"did not finish within {TIMEOUT} s"]
    problems = []
    after = sorted(os.listdir(folder))
    if after != before:
        problems.append(f"changed its working folder: {before} became {after}")
    out = done.stdout.decode("utf-8", "replace")
    err = done.stderr.decode("utf-8", "replace")
    return done.returncode, out, err, problems


def one_error_line(name, err, prefix):
    lines = err.splitlines()
    if len(lines) != 1:
        return f"wanted one line on standard error, got {len(lines)}: {err!r}"
    if not lines[0].startswith(prefix):
        return f"standard error does not start with {prefix!r}: {lines[0]!r}"
    return None


def check_tool(name, exe, inputs):
    problems = []
    with tempfile.TemporaryDirectory(prefix=f"check-{name}-") as folder:
        status, out, err, seen = run(exe, ["--help"], folder)
        problems += [f"--help: {p}" for p in seen]
        if status is not None:
            lines = out.splitlines()
            if status != 0:
                problems.append(f"--help: exit status {status}, wanted 0")
            if not lines or not lines[0].startswith(f"Usage: {name}"):
                problems.append(f"--help: first line is not 'Usage: {name} ...': {lines[:1]!r}")
            heads = [i for i, l in enumerate(lines) if l and not l[0].isspace()]
            exits = [i for i in heads if lines[i] == "Exit status:"]
            if not exits:
                problems.append("--help: no 'Exit status:' section")
            elif heads[-1] != exits[-1]:
                problems.append(f"--help: 'Exit status:' is not the last section ({lines[heads[-1]]!r} follows)")

        status, out, err, seen = run(exe, ["--no-such-option"], folder)
        problems += [f"--no-such-option: {p}" for p in seen]
        if status is not None:
            if status != 2:
                problems.append(f"--no-such-option: exit status {status}, wanted 2")
            bad = one_error_line(name, err, f"{name}: ")
            if bad:
                problems.append(f"--no-such-option: {bad}")

        missing = os.path.join(folder, "no-such-file")
        for args in inputs:
            problems += check_input(name, exe, args, folder, missing, "")
            if not any("MISSING/" in a for a in args):  # there MISSING stands for a folder
                problems += check_input(name, exe, args, folder, None, " (a FIFO)")
                problems += check_folder(name, exe, args, folder)
    return problems


def named_file(given, path):
    """The file ARGS name where MISSING stood (the value of an --option=FILE word)."""
    file = next(a for a in given if path in a)
    return file.split("=", 1)[1] if file.startswith("--") and "=" in file else file


def check_input(name, exe, args, folder, path, kind):
    """ARGS with MISSING as PATH must be refused: exit 1, one line "TOOL: FILE: ...". With no
    PATH, the file is made a FIFO without a writer, which must be refused at once."""
    with tempfile.TemporaryDirectory(prefix=f"check-{name}-odd-") as odd:
        if path is None:
            path = os.path.join(odd, "in")
        given = [a.replace("MISSING", path) for a in args]
        file = named_file(given, path)
        if kind:
            os.makedirs(os.path.dirname(file), exist_ok=True)
            os.mkfifo(file)
        shown = " ".join(args) + kind
        status, out, err, seen = run(exe, given, folder)
    problems = [f"{shown}: {p}" for p in seen]
    if status is None:
        return problems
    if status != 1:
        problems.append(f"{shown}: exit status {status}, wanted 1")
    bad = one_error_line(name, err, f"{name}: {file}: ")
    if bad:
        problems.append(f"{shown}: {bad}")
    return problems


def check_folder(name, exe, args, folder):
    """ARGS with the file MISSING names as an empty folder: some tools take one, so any status up
    to 2 is fine, but no crash, and a failure is one line."""
    with tempfile.TemporaryDirectory(prefix=f"check-{name}-odd-") as odd:
        path = os.path.join(odd, "in")
        given = [a.replace("MISSING", path) for a in args]
        os.makedirs(named_file(given, path))
        shown = " ".join(args) + " (a folder)"
        status, out, err, seen = run(exe, given, folder)
    problems = [f"{shown}: {p}" for p in seen]
    if status is None:
        return problems
    if not 0 <= status <= 2:
        problems.append(f"{shown}: exit status {status}: {err[-300:]!r}")
    elif status != 0:
        bad = one_error_line(name, err, f"{name}: ")
        if bad:
            problems.append(f"{shown}: {bad}")
    return problems


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    bin_dir, list_path = os.path.abspath(sys.argv[1]), sys.argv[2]
    inputs = read_inputs(list_path)
    failed = False
    tools = sorted(n for n in os.listdir(bin_dir)
                   if os.path.isfile(os.path.join(bin_dir, n)) and os.access(os.path.join(bin_dir, n), os.X_OK))
    for name in tools:
        if name in OWN_COMMAND_LINES:
            continue
        if name not in inputs:
            print(f"FAIL {name}: not named in {list_path} (add a line: the arguments that make it read "
                  f"a file, with MISSING for the file, or '-' if it reads none; a test program, benchmark "
                  f"or build-time generator does not belong in bin/)")
            failed = True
            continue
        problems = check_tool(name, os.path.join(bin_dir, name), inputs[name])
        for p in problems:
            print(f"FAIL {name}: {p}")
        if not problems:
            print(f"ok   {name}")
        failed = failed or bool(problems)
    for name in sorted(set(inputs) - set(tools)):
        print(f"note {name}: listed but not built")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
