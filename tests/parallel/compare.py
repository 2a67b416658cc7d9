#!/usr/bin/env python3
"""Compares what a pipeline printed with what stddev printed on the whole
input: the same exit status, the same stderr once the program's name is
set aside, and results within one unit in the last place of the double.
Where the two are further apart, both must still be right against the
exact deviation of the input: the "%lf" of the double nearest it or of one
of its two neighbours, which is all a double result can promise (one of
them a unit below the exact value and the other a unit above is then two
units apart).

Usage: compare.py LABEL INPUT EXPECTED_OUT EXPECTED_ERR EXPECTED_STATUS GOT_OUT GOT_ERR GOT_STATUS
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "bench"))
from accuracy import exact_deviation  # noqa: E402


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def without_program(err):
    return "".join(line.split(": ", 1)[-1] for line in err.splitlines(keepends=True))


def within_an_ulp(got, expected):
    if got == expected:
        return True
    try:
        a, b = float(got), float(expected)
    except ValueError:
        return False
    return abs(a - b) <= max(math.ulp(b), 1e-6) * 1.0001


def right_against_exact(printed, input_path):
    try:
        with open(input_path) as f:
            exact = float(exact_deviation(f.read().split()))
    except ValueError:  # an input that stops early: only stddev's own result counts
        return False
    neighbours = (exact, math.nextafter(exact, math.inf), math.nextafter(exact, -math.inf))
    return printed in ["%f \n" % d for d in neighbours]


def main():
    label, input_path, out, err, status, got_out, got_err, got_status = sys.argv[1:]
    problems = []
    if read(got_status).strip() != read(status).strip():
        problems.append(f"status {read(got_status).strip()}, stddev's {read(status).strip()}")
    if without_program(read(got_err)) != without_program(read(err)):
        problems.append(f"stderr {read(got_err)!r}, stddev's {read(err)!r}")
    if not within_an_ulp(read(got_out), read(out)) and not (
            right_against_exact(read(got_out), input_path) and
            right_against_exact(read(out), input_path)):
        problems.append(f"stdout {read(got_out)!r}, stddev's {read(out)!r}")
    if problems:
        print(f"FAIL {label}: " + "; ".join(problems))
        sys.exit(1)


if __name__ == "__main__":
    main()
