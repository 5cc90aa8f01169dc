#!/usr/bin/env python3
"""Checks kvt-llprobe's name keys and case-folded hashes against independent Python versions.

The name key is the reflected CRC-32 from an initial value i without the zip CRC's inversions,
which zlib gives as ~zlib.crc32(data, ~i). The case-folded hash is written again here from its
definition. Standard library only. Usage: check_hashes.py PATH-TO-kvt-llprobe
"""

import os
import random
import subprocess
import sys
import zlib

LANGUAGES = [
    "English", "US", "French", "German", "Spanish", "Italian", "Norway", "Swedish", "Danish", "Dutch",
    "Portugal", "Polish", "Brazil", "Czech", "Korean", "TraChina", "SimChina", "Thai", "Japanese",
]


def name_key(data, initial=0):
    return ~zlib.crc32(data, ~initial & 0xFFFFFFFF) & 0xFFFFFFFF


def hash_no_case(data):
    """h = (h << 4) + byte, bytes folded A-Z to a-z and taken as signed; fold the top nibble."""
    h = 0
    for b in data:
        if ord("A") <= b <= ord("Z"):
            b += 32
        if b >= 0x80:
            b -= 256
        h = (h * 16 + b) & 0xFFFFFFFF
        top = h & 0xF0000000
        if top:
            h ^= top >> 24
        h &= ~top & 0xFFFFFFFF
    return h


def probe_values(probe, args):
    result = subprocess.run([probe, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        raise RuntimeError("kvt-llprobe %s exited %d: %s" % (args[0], result.returncode,
                                                             result.stderr.decode(errors="replace").strip()))
    return [int(word, 16) for word in result.stdout.decode().split()]


def main():
    if len(sys.argv) != 2:
        print("usage: check_hashes.py PATH-TO-kvt-llprobe", file=sys.stderr)
        return 2
    probe = sys.argv[1]
    if not os.access(probe, os.X_OK):
        print("check_hashes.py: %s is not an executable" % probe, file=sys.stderr)
        return 2

    rng = random.Random(20240101)
    texts = [b"abc", b"Main Menu"] + [name.encode() for name in LANGUAGES]
    # Command-line arguments cannot hold a NUL byte; every other byte value occurs.
    for _ in range(200):
        texts.append(bytes(rng.randrange(1, 256) for _ in range(rng.randrange(1, 64))))
    args = [os.fsdecode(t) for t in texts]

    differences = []
    try:
        got_crc = probe_values(probe, ["crc", "--", *args])
        got_seeded = probe_values(probe, ["crc", "--seed", "0x12345678", "--", *args])
        got_hash = probe_values(probe, ["hash", *args])
    except RuntimeError as error:
        print(error)
        return 1
    for text, crc, seeded, hashed in zip(texts, got_crc, got_seeded, got_hash):
        if crc != name_key(text):
            differences.append("crc %r: probe 0x%08X, zlib 0x%08X" % (text, crc, name_key(text)))
        if seeded != name_key(text, 0x12345678):
            differences.append("crc from 0x12345678 %r: probe 0x%08X, zlib 0x%08X"
                               % (text, seeded, name_key(text, 0x12345678)))
        if hashed != hash_no_case(text):
            differences.append("hash %r: probe 0x%08X, python 0x%08X" % (text, hashed, hash_no_case(text)))
    if not (len(got_crc) == len(got_seeded) == len(got_hash) == len(texts)):
        differences.append("the probe printed %d, %d and %d values for %d texts"
                           % (len(got_crc), len(got_seeded), len(got_hash), len(texts)))
    if differences:
        print("\n".join(differences))
        return 1
    print("%d name keys and hashes agree" % len(texts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
