#!/usr/bin/env python3
"""Writes a pair of large files for diffing in bounded memory: OLD is random
1 MiB blocks, NEW the same with every 97th (or EVERY-th) block edited in place
(4 KiB of it rewritten). Deterministic for a seed, so a test or a benchmark can make the
pair at run time instead of storing it.

usage: make_block_pair.py OLD NEW MEGABYTES [EVERY [SEED]]
"""
import random
import sys

BLOCK = 1 << 20
EDIT_AT = 1000
EDIT_SIZE = 4096


def main():
    old_path, new_path, megabytes = sys.argv[1], sys.argv[2], int(sys.argv[3])
    every = int(sys.argv[4]) if len(sys.argv) > 4 else 97
    seed = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    rng = random.Random(seed)
    with open(old_path, "wb") as old, open(new_path, "wb") as new:
        for index in range(megabytes):
            block = rng.randbytes(BLOCK)
            old.write(block)
            if index % every == every - 1:
                edit = rng.randbytes(EDIT_SIZE)
                block = block[:EDIT_AT] + edit + block[EDIT_AT + EDIT_SIZE:]
            new.write(block)


if __name__ == "__main__":
    main()
