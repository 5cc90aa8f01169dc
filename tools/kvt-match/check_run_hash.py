#!/usr/bin/env python3
"""Recomputes kvt-match run's world hashes from its --dump lines.

Each tick line with its entity lines gives the step counter, the entity count and per entity the
slot, kind, state, three words and 20 float bit patterns. The hash is FNV-1a 64 over those as
little-endian 32-bit values. Prints "hashes=N agree" when every tick line's hash matches, else the
first that does not. Usage: check_run_hash.py DUMPFILE
"""

import re
import struct
import sys


def fnv1a64(data):
    h = 0xCBF29CE484222325
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def main():
    lines = open(sys.argv[1]).read().splitlines()
    checked = 0
    for i, line in enumerate(lines):
        m = re.match(r"tick=(\d+) step=(-?\d+) entities=(\d+) events=\d+ hash=([0-9a-f]{16})$", line)
        if not m:
            continue
        step, count, printed = int(m.group(2)), int(m.group(3)), m.group(4)
        data = struct.pack("<ii", step, count)
        for e in lines[i + 1:i + 1 + count]:
            fields = dict(f.split("=", 1) for f in e.split()[1:])
            data += struct.pack("<iii", int(fields["slot"]), int(fields["kind"]), int(fields["state"]))
            words = [int(w, 16) for w in fields["words"].split(",")]
            bits = [int(b, 16) for b in fields["bits"].split(",")]
            if len(words) != 3 or len(bits) != 20:
                print("malformed entity line: " + e)
                return 1
            data += struct.pack("<3I", *words) + struct.pack("<20I", *bits)
        if "%016x" % fnv1a64(data) != printed:
            print("differs at " + line)
            return 1
        checked += 1
    print("hashes=%d agree" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
