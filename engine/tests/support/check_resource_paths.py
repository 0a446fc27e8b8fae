#!/usr/bin/env python3
"""Fails when a resource path is listed by more than one .qrc of the engine
(or twice in one): Qt silently keeps the first of two equal paths.

  check_resource_paths.py RCC RESOURCE_DIR
"""
import collections
import pathlib
import subprocess
import sys


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    rcc, folder = argv[1], pathlib.Path(argv[2])
    owners = collections.defaultdict(list)
    files = sorted(folder.glob("*.qrc")) if folder.is_dir() else []
    for qrc in files:
        listing = subprocess.run([rcc, "--list-mapping", str(qrc)], check=True, capture_output=True, text=True)
        for line in listing.stdout.splitlines():
            if line.strip():
                owners[line.split("\t")[0]].append(qrc.name)
    clashes = {path: names for path, names in owners.items() if len(names) > 1}
    for path, names in sorted(clashes.items()):
        print("%s is listed by %s" % (path, ", ".join(names)))
    print("%d .qrc files, %d resource paths" % (len(files), len(owners)))
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
