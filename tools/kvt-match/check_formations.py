#!/usr/bin/env python3
"""Checks kvt-match run's --formations and --dump lines from outside.

balls: both attacking-ball lanes fly BLI_A or BLA_A at speed 100 from tick 1; after tick T their
key ends at 8 for T 1..7, 16 for 8..15 and 25 for 16..24; each ball moves at most 100/24 a tick.
team: after tick 2 team 0 is in ATA with lanes of codes 1, 2, 4 for slots 5, 6, 7 on FTA_A with
focus 0; an anchor stands on the focus while the focus is within 4 of it, the track's head
matches the anchor in x and z; a chaser moves at most 30/24 a tick; from tick 3 on a lane's
motion and key start change only when its key changes.
Prints one line per check. Usage: check_formations.py FILE balls|team
"""

import math
import re
import sys


def parse(path):
    ticks = []  # (tick, {slot: pos}, [lane dicts], {team: formation dict})
    cur = None
    for line in open(path).read().splitlines():
        m = re.match(r"(start|tick=(\d+)) ", line)
        if m:
            cur = (int(m.group(2) or 0), {}, [], {})
            ticks.append(cur)
            continue
        if cur is None:
            continue
        if line.startswith("entity "):
            f = dict(kv.split("=", 1) for kv in line.split()[1:])
            cur[1][int(f["slot"])] = [float(v) for v in f["pos"].split(",")]
        elif line.startswith("lane "):
            cur[2].append(dict(kv.split("=", 1) for kv in line.split()[1:]))
        elif line.startswith("formation "):
            f = dict(kv.split("=", 1) for kv in line.split()[1:])
            cur[3][int(f["team"])] = f
    return ticks


def vec(text):
    return [float(v) for v in text.split(",")]


def dist(a, b):
    return math.sqrt(sum((x - y) ** 2 for x, y in zip(a, b)))


def balls(ticks):
    bad = []
    for t, pos, lanes, _ in ticks:
        if t < 1:
            continue
        mine = [l for l in lanes if l["owner"] == "ball"]
        if len(mine) != 2:
            bad.append("tick %d: %d ball lanes" % (t, len(mine)))
            continue
        want = 8 if t <= 7 else 16 if t <= 15 else 25 if t <= 24 else None
        for l in mine:
            if l["motion"] not in ("BLI_A", "BLA_A") or l["speed"] != "100.00000":
                bad.append("tick %d: %s %s" % (t, l["motion"], l["speed"]))
            if want is not None and int(l["keyend"]) != want:
                bad.append("tick %d: keyend %s" % (t, l["keyend"]))
    steps = 0
    for (t0, p0, _, _), (t1, p1, _, _) in zip(ticks, ticks[1:]):
        for s in (1, 2):
            if s in p0 and s in p1:
                steps += 1
                if dist(p0[s], p1[s]) > 100.0 / 24.0 + 2e-3:
                    bad.append("tick %d: ball %d moved %.4f" % (t1, s, dist(p0[s], p1[s])))
    print("balls " + ("ok steps=%d" % steps if not bad else "bad " + bad[0]))


def team(ticks):
    bad = []
    after2 = [x for x in ticks if x[0] == 2][0]
    f = after2[3][0]
    if (f["current"], f["requested"], f["focus"]) != ("ATA", "ATA", "0"):
        bad.append("formation %s %s %s" % (f["current"], f["requested"], f["focus"]))
    lanes = [l for l in after2[2] if l["owner"] == "0"]
    got = [(l["code"], l["player"], l["motion"], l["focus"]) for l in lanes]
    if got != [("1", "5", "FTA_A", "0"), ("2", "6", "FTA_A", "0"), ("4", "7", "FTA_A", "0")]:
        bad.append("lanes %s" % got)
    previous = {}
    for t, pos, lanes, _ in ticks:
        for l in (l for l in lanes if l["owner"] == "0"):
            a, h = vec(l["anchor"]), vec(l["head"])
            if abs(a[0] - h[0]) > 2e-5 or abs(a[2] - h[2]) > 2e-5:
                bad.append("tick %d lane %s: head %s anchor %s" % (t, l["lane"], l["head"], l["anchor"]))
            if 0 in pos and dist(pos[0], a) < 4.0 - 1e-3 and dist(pos[0], a) > 2e-3 and t >= 2:
                bad.append("tick %d lane %s: anchor %s off the focus" % (t, l["lane"], l["anchor"]))
            key = l["lane"]
            if t >= 3 and key in previous:
                p = previous[key]
                if (p["motion"], p["keystart"]) != (l["motion"], l["keystart"]) and p["key"] == l["key"]:
                    bad.append("tick %d lane %s restarted" % (t, key))
            previous[key] = l
    for (t0, p0, _, _), (t1, p1, _, _) in zip(ticks, ticks[1:]):
        for s in (5, 6, 7):
            if t1 >= 3 and s in p0 and s in p1 and dist(p0[s], p1[s]) > 30.0 / 24.0 + 2e-3:
                bad.append("tick %d: chaser %d moved %.4f" % (t1, s, dist(p0[s], p1[s])))
    print("team " + ("ok" if not bad else "bad " + bad[0]))


if __name__ == "__main__":
    t = parse(sys.argv[1])
    {"balls": balls, "team": team}[sys.argv[2]](t)
