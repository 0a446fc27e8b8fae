#!/usr/bin/env python3
"""Independent Gregorian calendar answers for the calendar tests.

  gregorian_oracle.py seconds COUNT SEED MAX   "<seconds> Y M D h m s" for random seconds in [0, MAX]
  gregorian_oracle.py fields COUNT SEED        "Y M D h m s <seconds>" for random times of 2000-9999

Seconds count from 2000-01-01 00:00:00; months are 1-12.
"""
import datetime
import random
import sys

EPOCH = datetime.datetime(2000, 1, 1)


def main():
    mode, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(seed)
    out = []
    if mode == "seconds":
        limit = int(sys.argv[4])
        for _ in range(count):
            s = rng.randint(0, limit)
            t = EPOCH + datetime.timedelta(seconds=s)
            out.append(f"{s} {t.year} {t.month} {t.day} {t.hour} {t.minute} {t.second}")
    elif mode == "fields":
        first = datetime.datetime(2000, 1, 1)
        span = int((datetime.datetime(9999, 12, 31, 23, 59, 59) - first).total_seconds())
        for _ in range(count):
            t = first + datetime.timedelta(seconds=rng.randint(0, span))
            s = int((t - EPOCH).total_seconds())
            out.append(f"{t.year} {t.month} {t.day} {t.hour} {t.minute} {t.second} {s}")
    else:
        sys.exit("unknown mode")
    print("\n".join(out))


if __name__ == "__main__":
    main()
