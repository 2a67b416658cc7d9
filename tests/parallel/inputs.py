#!/usr/bin/env python3
"""Writes the inputs the GNU parallel tests run on into a folder: plain
forms, the hard accuracy sets, and inputs that stop or fail deep inside.

Usage: inputs.py FOLDER
"""
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))
from accuracy import data_sets  # noqa: E402


def write(folder, name, tokens, separator="\n"):
    with open(os.path.join(folder, name), "w") as f:
        f.write(separator.join(tokens) + "\n")


def main():
    folder = sys.argv[1]
    rng = random.Random(23)
    gauss = lambda form, n, mean, sd: [form % rng.gauss(mean, sd) for _ in range(n)]
    write(folder, "fixed6", gauss("%.6f", 60000, 1000, 10))
    write(folder, "shortest", [repr(rng.uniform(-1, 1)) for _ in range(40000)])
    write(folder, "mixed_space", gauss("%.17g", 30000, 1e12, 1e9), " \t")
    write(folder, "tiny", gauss("%.3f", 40, 5, 2))
    write(folder, "stop", gauss("%.6f", 20000, 0, 1) + ["NA"] + gauss("%.6f", 20000, 9, 1))
    write(folder, "stop_then_error", gauss("%.6f", 20000, 0, 1) + ["x", "inf"] +
          gauss("%.6f", 100, 0, 1))
    write(folder, "error", gauss("%.6f", 30000, 0, 1) + ["1e200"] + gauss("%.6f", 30000, 0, 1))
    write(folder, "header", ["price"] + gauss("%.2f", 1000, 50, 2))
    # Every third of the hard sets long enough to cut into many parts, and
    # those whose mean moves furthest.
    hard = [s for s in data_sets(random.Random(7), 20000) if len(s[1]) >= 1000]
    chosen = hard[::3] + [s for s in hard if "geometric" in s[0] or "Cauchy" in s[0]]
    for i, (name, tokens) in enumerate(chosen):
        write(folder, f"hard{i:02d}", tokens)


if __name__ == "__main__":
    main()
