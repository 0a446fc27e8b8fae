#!/usr/bin/env python3
"""After tst_mainreports has ended: the preview files it listed existed while
it ran (the test checked that) and must be gone now that the application
object was destroyed."""
import os
import sys

listing = sys.argv[1]
with open(listing, encoding="utf-8") as f:
    names = [line for line in f.read().split("\n") if line]
if len(names) < 2:
    sys.exit(f"expected two preview files in {listing}, found {names}")
left = [n for n in names if os.path.exists(n)]
if left:
    sys.exit("preview files left after the program ended: " + ", ".join(left))
print(f"{len(names)} preview files removed")
