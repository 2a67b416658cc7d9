#!/usr/bin/env python3
"""Deterministic benchmark input: generate.py KIND COUNT > FILE.

KIND "fixed6": numbers around 1000 printed with "%.6f".
KIND "digits17": numbers printed with 17 significant digits.
KIND "shortest": the shortest text that reads back as the same double (as
Python's repr, JavaScript and JSON writers print it) of doubles in (-1, 1);
"shortest_exp" the same of normal values that take an exponent (1.25e-07,
-3.0517578125e+42); "shortest_normal" the same of normally distributed
values (-1.0461459436454347, 0.27383140476911244): both signs, integer
parts as well as leading zeros.
The other kinds, one for each form scanf reads, measure that no form is slow:
"hex" (printf's %a), "plus" (a leading +), "upper_exp" (%E), "integers",
"digits40" (40 significant digits), "subnormal", "leading_point" (.123456)
and "mixed_space" (CRLF, tabs, form feeds between the numbers).
KIND "savetxt": "%.18e" of magnitudes spread over ten decades, as
numpy.savetxt writes doubles by default: 19 digits, the exact expansion of
each double cut short.
KIND "printf_e": printf's "%e" (six digits after the point, and an
exponent) of the same magnitudes, as C and Fortran programs print doubles.
KIND "nanoseconds": times in nanoseconds since 1970, over three years from
2023: integers of 19 digits, as logs and tracing tools write them.
KIND "mixed_forms": short and long numbers in one column, as a JSON or CSV
export has them: shortest round-trip texts of doubles in (-1, 1) and of
magnitudes from 0.01 to 10^4, prices with two decimals and integers.
KIND "outlier_first": "fixed6", but the first number of every block of 256
an outlier, 1e9, held against "fixed6".
KIND "around_1": "%.6f" numbers around 1 (spread 1e-3), and the kinds
"outliers_" + PLACES: the same with outliers around 1e6 at fixed places:
"first_middle", "middle_last" and "first_middle_last" of every block of 256,
"every_2nd", "every_16th" and "every_64th" number. Each is held against
"around_1": no arrangement of outliers may make the accumulation slow.
"""
import random
import sys

kind, count = sys.argv[1], int(sys.argv[2])
outlier_places = {
    "first_middle": lambda i: i % 256 in (0, 128),
    "middle_last": lambda i: i % 256 in (128, 255),
    "first_middle_last": lambda i: i % 256 in (0, 128, 255),
    "every_2nd": lambda i: i % 2 == 0,
    "every_16th": lambda i: i % 16 == 0,
    "every_64th": lambda i: i % 64 == 0,
}
rng = random.Random(20261222)
out = sys.stdout
chunk = 100_000
for start in range(0, count, chunk):
    n = min(chunk, count - start)
    if kind == "fixed6":
        out.write("".join("%.6f\n" % rng.gauss(1000, 10) for _ in range(n)))
    elif kind == "digits17":
        out.write("".join("%.17g\n" % rng.uniform(-1e6, 1e6) for _ in range(n)))
    elif kind == "shortest":
        out.write("".join(repr(rng.uniform(-1, 1)) + "\n" for _ in range(n)))
    elif kind == "shortest_normal":
        out.write("".join(repr(rng.gauss(0, 1)) + "\n" for _ in range(n)))
    elif kind == "shortest_exp":
        out.write("".join(repr(rng.choice((-1, 1)) * rng.uniform(1, 10) *
                               10.0 ** rng.choice((rng.randint(-100, -5), rng.randint(16, 100))))
                          + "\n" for _ in range(n)))
    elif kind == "hex":
        out.write("".join(rng.uniform(-1e6, 1e6).hex() + "\n" for _ in range(n)))
    elif kind == "plus":
        out.write("".join("+%.6f\n" % rng.gauss(1000, 10) for _ in range(n)))
    elif kind == "upper_exp":
        out.write("".join("%.9E\n" % rng.gauss(1000, 10) for _ in range(n)))
    elif kind == "integers":
        out.write("".join("%d\n" % rng.randint(-10**9, 10**9) for _ in range(n)))
    elif kind == "digits40":
        out.write("".join("%d.%037d\n" % (rng.randint(100, 999), rng.randrange(10**37))
                          for _ in range(n)))
    elif kind == "subnormal":
        out.write("".join("%.6e\n" % (rng.uniform(1, 100) * 1e-310) for _ in range(n)))
    elif kind == "leading_point":
        out.write("".join(".%06d\n" % rng.randrange(10**6) for _ in range(n)))
    elif kind == "outlier_first":
        out.write("".join("1000000000.000000\n" if (start + i) % 256 == 0 else
                          "%.6f\n" % rng.gauss(1000, 10) for i in range(n)))
    elif kind == "around_1" or kind.removeprefix("outliers_") in outlier_places:
        outlier = outlier_places.get(kind.removeprefix("outliers_"), lambda i: False)
        out.write("".join("%.6f\n" % (rng.gauss(1e6, 1) if outlier(start + i) else
                                       rng.gauss(1, 1e-3)) for i in range(n)))
    elif kind == "mixed_forms":
        forms = [lambda: repr(rng.uniform(-1, 1)), lambda: repr(rng.lognormvariate(3, 2)),
                 lambda: "%.2f" % rng.uniform(0, 500), lambda: "%d" % rng.randrange(100000)]
        out.write("".join(rng.choices(forms, (3, 3, 2, 2))[0]() + "\n" for _ in range(n)))
    elif kind == "savetxt":
        out.write("".join("%.18e\n" % (rng.choice((-1, 1)) * rng.lognormvariate(0, 5))
                          for _ in range(n)))
    elif kind == "printf_e":
        out.write("".join("%e\n" % (rng.choice((-1, 1)) * rng.lognormvariate(0, 5))
                          for _ in range(n)))
    elif kind == "nanoseconds":
        start = 1672531200 * 10**9
        out.write("".join("%d\n" % (start + rng.randrange(3 * 365 * 86400 * 10**9))
                          for _ in range(n)))
    elif kind == "mixed_space":
        spaces = ["\r\n", " \t", "\n\n", "\f", "\v "]
        out.write("".join("%.6f%s" % (rng.gauss(1000, 10), rng.choice(spaces)) for _ in range(n)))
    else:
        sys.exit("unknown kind " + kind)
