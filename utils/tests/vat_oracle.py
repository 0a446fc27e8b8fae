#!/usr/bin/env python3
"""Prints "gross rate vat" lines: the VAT contained in a gross amount, computed
with exact decimal arithmetic, as an oracle independent of the BCD code.

gross and vat are in hundredths (cents); rate is the four-digit rate code in
hundredths of a percent, written as its digits (2350 is 23,50 %).
VAT = ROUND_HALF_UP(gross * r / (10000 + r)) to the cent.
"""
import random
import sys
from decimal import Decimal, ROUND_HALF_UP, getcontext

getcontext().prec = 60
RATES = ["0500", "0800", "2300", "2350", "0001"]
SEED = 4711
SWEEP_CENTS = 30000       # every gross from 0,00 to 300,00
RANDOM_PER_RATE = 2000    # plus random grosses up to the largest 12-digit amount


def vat(gross, rate):
    r = Decimal(int(rate, 10))
    return int((Decimal(gross) * r / (Decimal(10000) + r)).quantize(Decimal(1), rounding=ROUND_HALF_UP))


def main():
    rng = random.Random(SEED)
    lines = ["# seed %d" % SEED]
    for rate in RATES:
        grosses = list(range(SWEEP_CENTS + 1))
        grosses += [rng.randrange(0, 499999999999) for _ in range(RANDOM_PER_RATE)]
        grosses += [499999999999]
        lines += ["%d %s %d" % (g, rate, vat(g, rate)) for g in grosses]
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
