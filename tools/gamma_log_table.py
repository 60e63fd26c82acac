#!/usr/bin/env python3
"""Derives the table of the logarithm of the gamma draws' acceptance test (src/numeric/random.cpp).

The fraction of a double m in [1, 2) is cut into 128 intervals [1 + i/128, 1 + (i+1)/128).
For each:
  c[i] = 256 / (257 + 2 i), rounded to the nearest double: the reciprocal of the middle of
         interval i, so that m c[i] - 1 lies within 1/257 of 0 (the program forms it by the
         same correctly rounded division);
  l[i] = -ln c[i] of that double, rounded to the nearest double (worked out to 40 digits).
Only the Python standard library is used: the logarithms come from the decimal module.
"""
from decimal import Decimal, getcontext

BITS = 7


def tables():
    getcontext().prec = 40
    c = [256.0 / (257 + 2 * i) for i in range(1 << BITS)]
    l = [float(-Decimal(v).ln()) for v in c]
    return c, l


def main():
    c, l = tables()
    print("const double kLogTableL[%d] = {" % len(l))
    for start in range(0, len(l), 3):
        print("    " + ", ".join(repr(v) for v in l[start:start + 3]) + ",")
    print("};")


if __name__ == "__main__":
    main()
