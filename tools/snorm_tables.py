#!/usr/bin/env python3
"""Derives the four tables of the normal generator snorm (algorithm FL with M = 5).

Definitions (Q(x) = 1 - Phi(x) is the upper tail of the standard normal):
  a[i] = Phi^-1(1/2 + i/64), i = 0 .. 31: the centre is cut into 31 intervals
         [a[i-1], a[i]] of probability 1/64 each (on each side of 0), and the tail
         beyond a[31] holds the last 1/64.
  t[i] = (a[i+1]^2 - a[i]^2) / 2, i = 0 .. 30: the largest exponent of the comparison
         method on interval i+1; a first uniform above it is accepted at once.
  h[i] = (a[i+1] - a[i]) / (1 - t[i]): maps that uniform from (t[i], 1) onto the interval.
  d[i], i = 0 .. 30: d[0 .. 4] = 0; for i >= 5, the tail beyond a[31] is cut into intervals,
         each holding half the remaining tail mass: d[i] = Q^-1(2^-(i+2)) - Q^-1(2^-(i+1)).
Values are rounded to 7 significant digits; the generator hard-codes them.
Only the Python standard library is used: Q^-1 is found by bisection on erfc, which keeps
full relative precision far into the tail.
"""
import math


def upper_tail(x):
    return 0.5 * math.erfc(x / math.sqrt(2.0))


def upper_tail_inverse(q):
    lo, hi = -40.0, 40.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        if upper_tail(mid) > q:
            lo = mid
        else:
            hi = mid
    return 0.5 * (lo + hi)


def tables():
    a = [0.0] + [upper_tail_inverse(0.5 - i / 64.0) for i in range(1, 32)]
    t = [(a[i + 1] ** 2 - a[i] ** 2) / 2.0 for i in range(31)]
    h = [(a[i + 1] - a[i]) / (1.0 - t[i]) for i in range(31)]
    d = [0.0] * 5 + [upper_tail_inverse(2.0 ** -(i + 2)) - upper_tail_inverse(2.0 ** -(i + 1))
                     for i in range(5, 31)]
    return a, d, t, h


def fmt(v):
    return "0.0" if v == 0.0 else "%.7g" % v


def main():
    for name, values in zip("adth", tables()):
        print("const double k_%s[%d] = {" % (name, len(values)))
        for start in range(0, len(values), 6):
            print("    " + ", ".join(fmt(v) for v in values[start:start + 6]) + ",")
        print("};")


if __name__ == "__main__":
    main()
