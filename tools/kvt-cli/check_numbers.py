#!/usr/bin/env python3
"""Checks kvt-cli's float bit patterns against struct.pack and its hexadecimal wrap against
Python integers. Usage: check_numbers.py KVT_CLI"""
import struct
import subprocess
import sys

FLOATS = ["1", "-1.5", ".5", "2.", "0.1", "123.456", "-0.000001", "16777217", "3.14159265358979",
          "340282350000000000000000000000000000000"]
HEX = ["0x1F", "0xffffffff", "0x123456789", "0xDEADBEEFCAFE", "0x80000000"]


def run(cli, lines):
    args = [cli]
    for line in lines:
        args += ["-e", line]
    return subprocess.run(args, capture_output=True, text=True, check=True).stdout.splitlines()


def main():
    cli = sys.argv[1]
    failures = 0
    for text, line in zip(FLOATS, run(cli, ["Test.ShowFloat " + t for t in FLOATS])):
        want = "0x%08X" % struct.unpack("<I", struct.pack("<f", float(text)))[0]
        if not line.endswith(want):
            print("float %s: got %r, want bits %s" % (text, line, want))
            failures += 1
    for text, line in zip(HEX, run(cli, ["Test.ShowInt " + t for t in HEX])):
        bits = int(text, 16) & 0xFFFFFFFF
        signed = bits - (1 << 32) if bits & 0x80000000 else bits
        want = "int %d 0x%08X" % (signed, bits)
        if line != want:
            print("hex %s: got %r, want %r" % (text, line, want))
            failures += 1
    print("failures: %d" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
