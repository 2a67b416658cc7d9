#!/usr/bin/env python3
"""Deterministic benchmark input: generate.py KIND COUNT > FILE.

KIND "fixed6": numbers around 1000 printed with "%.6f".
KIND "digits17": numbers printed with 17 significant digits.
"""
import random
import sys

kind, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261222)
out = sys.stdout
chunk = 100_000
for start in range(0, count, chunk):
    n = min(chunk, count - start)
    if kind == "fixed6":
        out.write("".join("%.6f\n" % rng.gauss(1000, 10) for _ in range(n)))
    elif kind == "digits17":
        out.write("".join("%.17g\n" % rng.uniform(-1e6, 1e6) for _ in range(n)))
    else:
        sys.exit("unknown kind " + kind)
