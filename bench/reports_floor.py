#!/usr/bin/env python3
"""The text writer's floor: the same lines, with a byte-order mark, written by
python to the same folder. Prints the seconds taken."""
import os
import sys
import time

def main():
    path, count, width = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    line = ("x" * (width - 6))
    start = time.perf_counter()
    with open(path, "w", encoding="utf-8-sig", newline="\n") as out:
        for i in range(count):
            out.write("%06d%s\n" % (i % 1000000, line))
        out.flush()
        os.fsync(out.fileno())
    print("%.6f" % (time.perf_counter() - start))

if __name__ == "__main__":
    main()
