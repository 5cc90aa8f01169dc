#!/usr/bin/env python3
"""Checks kvt-llprobe's name keys, case-folded hashes and generator against plain Python versions.

The name key is the reflected CRC-32 without the inversions of the zip CRC, so it is computed here
both bit by bit and through zlib (which inverts before and after: undoing both gives the same
value). Usage: check_hashes.py PATH-TO-kvt-llprobe
"""

import os
import subprocess
import sys
import zlib


def crc_bitwise(data, initial=0):
    c = initial
    for b in data:
        x = (c ^ b) & 0xFF
        for _ in range(8):
            x = (x >> 1) ^ 0xEDB88320 if x & 1 else x >> 1
        c = (c >> 8) ^ x
    return c


def crc_zlib(data, initial=0):
    return zlib.crc32(data, initial ^ 0xFFFFFFFF) ^ 0xFFFFFFFF


def hash_no_case(data):
    h = 0
    for b in data:
        if 0x41 <= b <= 0x5A:
            b += 32
        if b >= 0x80:
            b -= 256
        h = (h << 4) + b
        h &= 0xFFFFFFFF
        g = h & 0xF0000000
        if g:
            h ^= g >> 24
        h &= ~g & 0xFFFFFFFF
    return h


def generator(seed, count):
    x = seed
    out = []
    for _ in range(count):
        x = (x * 214013 + 2531011) & 0xFFFFFFFF
        out.append((x >> 16) & 0x7FFF)
    return out


TEXTS = [
    b"abc",
    b"ABC",
    b"LOADSET_SYSTEM",
    b"Screens.lst",
    b"game.flo",
    b"a",
    b"\x7f\x80\xff",
    bytes(range(1, 256)),
    b"The quick brown fox jumps over the lazy dog" * 7,
    b"MiXeD cAsE with digits 0123456789 and symbols !@#$%^&*()",
]


def run(probe, *args):
    result = subprocess.run([probe, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        raise SystemExit("kvt-llprobe %s failed: %s" % (" ".join(args[:2]), result.stderr.decode(errors="replace")))
    return [int(line, 0) for line in result.stdout.decode().split()]


def main():
    if len(sys.argv) != 2 or not os.access(sys.argv[1], os.X_OK):
        print("usage: check_hashes.py PATH-TO-kvt-llprobe", file=sys.stderr)
        return 2
    probe = sys.argv[1]
    failures = 0

    def expect(what, got, want):
        nonlocal failures
        if got != want:
            failures += 1
            print("MISMATCH %s: probe %s, python %s" % (what, got, want))

    expect("crc of abc", crc_bitwise(b"abc"), 0xCA6598D0)
    for text in TEXTS:
        assert crc_bitwise(text) == crc_zlib(text)
    hexes = [t.hex() for t in TEXTS]
    expect("crc keys", run(probe, "crc", "--hex", *hexes), [crc_zlib(t) for t in TEXTS])
    for initial in (0x12345678, 0xFFFFFFFF):
        expect("crc from 0x%08X" % initial, run(probe, "crc", "--init", hex(initial), "--hex", *hexes),
               [crc_zlib(t, initial) for t in TEXTS])
    wide = [t for t in TEXTS if 0 not in t and all(b < 0x80 for b in t)]
    expect("wide keys", run(probe, "crc", "--wide", *[os.fsdecode(t) for t in wide]),
           [crc_zlib(t.decode("latin-1").encode("utf-16-le")) for t in wide])

    # Arguments cannot carry a NUL; the texts above have none.
    args = [os.fsdecode(t) for t in TEXTS]
    expect("case-folded hashes", run(probe, "hash", *args), [hash_no_case(t) for t in TEXTS])
    expect("hash of abc", hash_no_case(b"abc"), 0x6783)

    for seed in (1, 0, 12345, 0xFFFFFFFF):
        expect("generator from %d" % seed, run(probe, "rand", "--seed", str(seed), "1000"), generator(seed, 1000))

    if failures:
        print("%d mismatches" % failures)
        return 1
    print("name keys, hashes and generator agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
