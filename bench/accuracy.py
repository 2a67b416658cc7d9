#!/usr/bin/env python3
"""Accuracy of stddev, datamash and numpy against the exact sample deviation.

Usage: bench/accuracy.py [--seed N] [--small] [STDDEV]

Builds hard data sets, computes the exact sample standard deviation of the
numbers as parsed (each double is an exact binary fraction, so integer
arithmetic on them is exact; the square root is taken to 50 digits), runs
each tool on the same bytes and counts the sets it gets right. Right is
what any program whose result is a double can promise: the printed line is
"%f" of the double nearest the exact value or of one of its two neighbours.
Beside it, correctly rounded counts the sets where it is that of the
nearest double itself. A tool whose result is not a double (datamash
computes in long double) or that prints fewer decimals is right within half
a unit of its last printed digit plus a unit in the last place of the
double.
--small makes every set at most 20,000 numbers long.

Then short sets: Gaussian samples printed by repr, of every size from 3 to
5000 numbers at several scales, six seeds a cell; for each cell the worst
distance of the printed result from the exact value, in units in the last
place of the exact value, and how many of all such sets each tool got right.
At these scales "%f" shows every digit of a double, or more.
"""
import argparse
import decimal
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile


def data_sets(rng, big):
    """(name, list of printed numbers) for every set; big is the size of the
    sets the issue tracker measured with a million numbers."""
    mid = min(big, 200_000)

    def fmt(form, values):
        return [form % v for v in values]

    readings = lambda n: fmt("%.4f", (rng.gauss(5000, 0.01) for _ in range(n)))
    byte_counts = lambda n: [str(rng.randint(10**12 - 1000, 10**12 + 1000)) for _ in range(n)]
    walk, position = [], 1000.0
    for _ in range(mid):
        position += rng.gauss(0, 1)
        walk.append(position)
    yield "warm-up 0, then readings %.4f around 5000", ["0"] + readings(big)
    yield "readings around 5000, then an outlier 0", readings(big) + ["0"]
    yield "warm-up 0, then byte counts around 1e12", ["0"] + byte_counts(big)
    yield "byte counts around 1e12, then 0", byte_counts(big) + ["0"]
    yield "0 first and last, readings around 5000 between", ["0"] + readings(mid) + ["0"]
    yield "-10000 from another regime, then %.3f around 1000", \
        ["-10000"] + fmt("%.3f", (rng.gauss(1000, 5) for _ in range(mid)))
    yield "an outlier 1e9 in the middle of %.2f around 50", \
        fmt("%.2f", (rng.gauss(50, 2) for _ in range(mid // 2))) + ["1e9"] + \
        fmt("%.2f", (rng.gauss(50, 2) for _ in range(mid // 2)))
    for n in (min(big, 2000), big):
        yield f"mean 1e12, spread 1 ({n} numbers)", \
            fmt("%.4f", (1e12 + rng.random() for _ in range(n)))
    for places in (2, 4, 6):
        yield f"{places} decimals around 100", \
            fmt(f"%.{places}f", (rng.gauss(100, 15) for _ in range(mid)))
    yield "whole numbers around 1e12", byte_counts(mid)
    yield "random walk from 1000", fmt("%.6f", walk)
    yield "sorted, 0 to 1000", fmt("%.6f", sorted(rng.uniform(0, 1000) for _ in range(mid)))
    yield "alternating clusters at -1e6 and 1e6", \
        fmt("%.3f", (rng.gauss(1e6 if i % 2 else -1e6, 1) for i in range(mid)))
    yield "clusters at 0 and 1e9 taking turns by the thousand", \
        fmt("%.3f", (rng.gauss(1e9 * (i // 1000 % 2), 1) for i in range(mid)))
    yield "timestamps in order, 1 ms apart", \
        fmt("%.3f", (1.7e9 + i / 1000 + rng.random() / 2000 for i in range(mid)))
    yield "tiny scale, 1e-300", fmt("%.17g", (rng.gauss(1e-300, 1e-301) for _ in range(mid)))
    yield "huge scale, 1e150 spread 1e150", \
        fmt("%.17g", (rng.gauss(1e150, 1e150) for _ in range(mid)))
    # The mean moves far during the run.
    for span in (1e3, 1e6, 1e9, 1e12):
        yield f"linear trend from 0 to {span:g}, %.3f", \
            fmt("%.3f", (span * i / big + rng.random() for i in range(big)))
    block = 256
    yield "a first block around 0, then whole numbers around 1e12", \
        fmt("%.3f", (rng.gauss(0, 1) for _ in range(block))) + \
        [str(10**12 + rng.randint(-1, 1)) for _ in range(big)]
    for period in (block, block - 3, block + 5):
        yield f"levels 0 and 1e9 taking turns every {period}", \
            fmt("%.3f", (rng.gauss(1e9 * (i // period % 2), 1) for i in range(big)))
    yield "the first number of every block an outlier 1e9", \
        fmt("%.2f", (1e9 if i % block == 0 else rng.gauss(100, 3) for i in range(big)))
    yield "heavy tails: a Cauchy sample", \
        fmt("%.17g", (math.tan(math.pi * (rng.random() - 0.5)) for _ in range(mid)))
    yield "two scales interleaved at random, 1 and 1e9", \
        fmt("%.6f", (rng.gauss(1e9, 1e3) if rng.random() < 0.5 else rng.gauss(1, 0.1)
                     for _ in range(mid)))
    yield "geometric growth from 1 to 1e12", \
        fmt("%.17g", (10 ** (12 * i / mid) for i in range(mid)))
    yield "a lone 1e15 before one block of numbers around 1", \
        ["1e15"] + fmt("%.6f", (rng.gauss(1, 0.1) for _ in range(block)))
    yield "constant 3.14159", ["3.14159"] * mid
    yield "2 4 4 4 5 5 7 9", "2 4 4 4 5 5 7 9".split()
    yield "1 2", ["1", "2"]
    yield "1000000001 1000000002 1000000003", ["1000000001", "1000000002", "1000000003"]
    yield "1700000000.001 .002 .003", ["1700000000.001", "1700000000.002", "1700000000.003"]
    yield "0.1 0.1 0.1", ["0.1"] * 3
    yield "1e154 1e154", ["1e154", "1e154"]


def exact_deviation(tokens):
    """The sample standard deviation of the doubles the tokens parse to."""
    ratios = [float(t).as_integer_ratio() for t in tokens]
    scale = max(d for _, d in ratios)  # every denominator is a power of two
    scaled = [m * (scale // d) for m, d in ratios]
    n = len(scaled)
    total = sum(scaled)
    # n * sum of squared deviations, times scale^2: exact.
    spread = n * sum(x * x for x in scaled) - total * total
    with decimal.localcontext() as context:
        context.prec = 50
        variance = decimal.Decimal(spread) / (decimal.Decimal(n) * (n - 1) * scale * scale)
        return variance.sqrt()


def numpy_interpreter():
    for candidate in (sys.executable, shutil.which("python3"), "/usr/bin/python3"):
        if candidate and subprocess.run([candidate, "-c", "import numpy"],
                                        capture_output=True).returncode == 0:
            return candidate
    return None


def tools(stddev):
    found = [("stddev", [stddev])]
    if shutil.which("datamash"):
        found.append(("datamash", ["datamash", "--format", "%.6f", "sstdev", "1"]))
    python = numpy_interpreter()
    if python:
        code = ("import sys, numpy; a = numpy.array(sys.stdin.read().split(), dtype=float); "
                "print('%f' % a.std(ddof=1))")
        found.append(("numpy", [python, "-c", code]))
    return found


def nearest_doubles(exact):
    """The double nearest the exact value and its two neighbours."""
    nearest = float(exact)
    return nearest, math.nextafter(nearest, -math.inf), math.nextafter(nearest, math.inf)


def judged(printed, exact, double_result=True):
    """(right, correctly rounded) for one printed result."""
    text = printed.strip()
    try:
        value = decimal.Decimal(text)
    except decimal.InvalidOperation:
        return False, False
    decimals = len(text.partition(".")[2])
    shown = ["%f" % d for d in nearest_doubles(exact)]
    if double_result and decimals >= 6:
        return text in shown, text == shown[0]
    half_digit = decimal.Decimal(5) / decimal.Decimal(10) ** (decimals + 1)
    ulp = decimal.Decimal(math.ulp(float(exact)))
    return abs(value - exact) <= half_digit + ulp, text == shown[0]


def run_tool(command, path):
    with open(path) as f:
        run = subprocess.run(command, stdin=f, capture_output=True, text=True)
    return (run.stdout if run.returncode == 0 else run.stderr), run.returncode == 0


SHORT_SCALES = [(0, 1e9), (0, 1e12), (1e12, 1e9), (0, 1e100), (0, 1e150), (0, 1e152)]
SHORT_SIZES = [3, 10, 100, 300, 1000, 5000]
SHORT_SEEDS = 6


def short_sets(seed, found, path):
    worst = {tool: {} for tool, _ in found}
    right = {tool: 0 for tool, _ in found}
    sets = 0
    for mean, sd in SHORT_SCALES:
        for n in SHORT_SIZES:
            for s in range(SHORT_SEEDS):
                rng = random.Random(seed * 7919 + s * 1000 + n)
                tokens = [repr(rng.gauss(mean, sd)) for _ in range(n)]
                with open(path, "w") as f:
                    f.write("\n".join(tokens) + "\n")
                exact = exact_deviation(tokens)
                ulp = decimal.Decimal(math.ulp(float(exact)))
                sets += 1
                for tool, command in found:
                    printed, ok = run_tool(command, path)
                    is_right = ok and judged(printed, exact, tool != "datamash")[0]
                    right[tool] += is_right
                    try:
                        distance = float(abs(decimal.Decimal(printed.strip()) - exact) / ulp)
                    except decimal.InvalidOperation:
                        distance = math.inf
                    cell = (mean, sd, n)
                    worst[tool][cell] = max(worst[tool].get(cell, 0.0), distance)
    return sets, worst, right


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seed", type=int, default=20261222)
    parser.add_argument("--small", action="store_true")
    parser.add_argument("stddev", nargs="?", default="build/release/stddev")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    found = tools(args.stddev)
    right = {name: 0 for name, _ in found}
    rounded = {name: 0 for name, _ in found}
    misses = []
    sets = 0
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "numbers")
        for name, tokens in data_sets(rng, 20_000 if args.small else 1_000_000):
            sets += 1
            with open(path, "w") as f:
                f.write("\n".join(tokens) + "\n")
            exact = exact_deviation(tokens)
            for tool, command in found:
                printed, ok = run_tool(command, path)
                is_right, is_rounded = (judged(printed, exact, tool != "datamash") if ok
                                        else (False, False))
                right[tool] += is_right
                rounded[tool] += is_rounded
                if not is_right:
                    misses.append((tool, name, printed.strip(), exact))
        short = short_sets(args.seed, found, path)
    print(f"seed {args.seed}, {sets} data sets")
    print(f"{'tool':10s} right   correctly rounded")
    for tool, _ in found:
        print(f"{tool:10s} {right[tool]:3d} / {sets}   {rounded[tool]:3d} / {sets}")
    for tool, name, printed, exact in misses:
        print(f"miss: {tool:8s} {name}: printed {printed}, exact {exact:.12f}")
    short_count, worst, short_right = short
    print(f"\nshort sets, {SHORT_SEEDS} seeds a cell: the worst distance from the exact value,"
          " in units in the last place")
    for tool, _ in found:
        print(f"{tool}: right on {short_right[tool]} / {short_count}")
        print("  mean, sd    " + "".join(f"{n:>7d}" for n in SHORT_SIZES))
        for mean, sd in SHORT_SCALES:
            print(f"  {mean:g}, {sd:g}".ljust(14) +
                  "".join(f"{worst[tool][(mean, sd, n)]:7.1f}" for n in SHORT_SIZES))


if __name__ == "__main__":
    main()
