#!/usr/bin/env python3
"""Checks from kvt-match run --dump --poses that the riders' bodies follow their riders.

At every tick k >= 1 each rider's model root must stand at its entity position of the period
before (the start line for k = 1) lowered by OFFSET (1 unless given) along the root's own up axis (the displayed body
frame, which leans behind the placement but keeps its position), its up axis must be within 45
degrees of the placement's, and its head, which the flight animations and the lean move, must
stand above the root along that axis by the skeleton's head height (0.7 for the medium riders,
0.56 for the small) within 0.35. Positions come from the entity lines' float bits. Prints
"bodies=N follow" (N model lines checked) or the first line that does not.
Usage: check_bodies.py DUMPFILE [OFFSET]
"""

import struct
import sys

TOLERANCE = 1e-4


def floats(hexes):
    return [struct.unpack("<f", struct.pack("<I", int(h, 16)))[0] for h in hexes]


def main(path, offset=1.0):
    periods = []  # per period: {slot: (kind, matrix floats)}, [model fields]
    current = None
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0].startswith("start") or words[0].startswith("tick="):
                current = {"entities": {}, "models": []}
                periods.append(current)
            elif words[0] == "entity" and current is not None:
                fields = dict(w.split("=", 1) for w in words[1:])
                bits = floats(fields["bits"].split(","))
                current["entities"][int(fields["slot"])] = (int(fields["kind"]), bits[4:])
            elif words[0] == "model" and current is not None:
                current["models"].append(dict(w.split("=", 1) for w in words[1:]))
    checked = 0
    for k in range(1, len(periods)):
        before = periods[k - 1]["entities"]
        for m in periods[k]["models"]:
            slot = int(m["slot"])
            kind, matrix = before.get(slot, (None, None))
            if kind is None or kind > 4:
                continue
            up = matrix[4:7]
            pos = matrix[12:15]
            frame = [float(x) for x in m["root"].split(",")]
            root = frame[12:15]
            body_up = frame[4:7]
            want = [pos[i] - offset * body_up[i] for i in range(3)]
            head = [float(x) for x in m["head"].split(",")]
            height = 0.56 if kind == 3 else 0.7
            rise = sum((head[i] - root[i]) * body_up[i] for i in range(3))
            tilt = sum(up[i] * body_up[i] for i in range(3))
            if (
                any(abs(root[i] - want[i]) > TOLERANCE for i in range(3))
                or tilt < 0.7071
                or abs(rise - height) > 0.35
            ):
                print(f"period {k} slot {slot}: root {root} head {head}, wanted {want} and a rise of {height}")
                return 1
            checked += 1
    print(f"bodies={checked} follow")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 1.0))
