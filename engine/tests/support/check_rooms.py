#!/usr/bin/env python3
"""Fails when a room of the engine includes a header of a room it may not use.

  check_rooms.py ENGINE_DIR ROOM[:USED,...] ...
      check every .h and .cpp under ENGINE_DIR/ROOM (tests/ is no room); a
      room may include its own headers and those of the rooms it names
  check_rooms.py --arrows ENGINE_DIR ROOM[:USED,...] ...
      print the includes between rooms as "from -> to: count" (nothing fails)
  check_rooms.py --selftest DIR ROOM[:USED,...] ...
      check the samples in DIR: the lines found must be exactly those marked
      "rooms: expected"

The build already refuses an upward include by name (a room's target sees
only its own folder and those of the rooms below). This check also catches
what the compiler cannot: a header reached through a relative path
("../shell/X.h") or a folder given on the command line.
"""
import pathlib
import re
import sys

MARK = "rooms: expected"
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def parse_rooms(specs):
    """{room: set of rooms it may include from}, in the order given."""
    rooms = {}
    for spec in specs:
        name, _, used = spec.partition(":")
        rooms[name] = {u for u in used.split(",") if u}
    for name, used in rooms.items():
        unknown = used - rooms.keys()
        if unknown:
            raise SystemExit(f"room {name} uses unknown room(s): {', '.join(sorted(unknown))}")
    return rooms


def room_of(root, path, rooms):
    try:
        first = path.resolve().relative_to(root.resolve()).parts[0]
    except ValueError:
        return None
    return first if first in rooms else None


def resolve(root, source, written, quoted, rooms):
    """The engine file an include names, or None when it is not one of the rooms'."""
    if quoted:
        beside = source.parent / written
        if beside.is_file():
            return beside
    found = [root / room / written for room in rooms if (root / room / written).is_file()]
    return found[0] if len(found) == 1 else None


def includes_of(root, rooms):
    """(source relative path, line number, including room, included room, written name)."""
    for room in rooms:
        folder = root / room
        if not folder.is_dir():
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix not in (".h", ".cpp") or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, path, match.group(2), match.group(1) == '"', rooms)
                other = room_of(root, target, rooms) if target else None
                if other and other != room:
                    yield str(path.relative_to(root)), number, room, other, match.group(2)


def violations(root, rooms):
    found = {}
    for relative, number, room, other, written in includes_of(root, rooms):
        if other not in rooms[room]:
            allowed = ", ".join(sorted(rooms[room])) or "no other room"
            found[(relative, number)] = f'includes "{written}" of {other}/; {room}/ may use {allowed}'
    return found


def marked_lines(root, rooms):
    marked = set()
    for room in rooms:
        for path in sorted((root / room).rglob("*")):
            if path.is_file():
                for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                    if MARK in line:
                        marked.add((str(path.relative_to(root)), number))
    return marked


def main(argv):
    mode = None
    if len(argv) > 1 and argv[1] in ("--arrows", "--selftest"):
        mode = argv.pop(1)
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1])
    rooms = parse_rooms(argv[2:])

    if mode == "--arrows":
        counts = {}
        for _, _, room, other, _ in includes_of(root, rooms):
            counts[(room, other)] = counts.get((room, other), 0) + 1
        for (room, other), count in sorted(counts.items()):
            direction = "" if other in rooms[room] else "  (not allowed)"
            print(f"{room} -> {other}: {count}{direction}")
        return 0

    found = violations(root, rooms)
    if mode == "--selftest":
        marked = marked_lines(root, rooms)
        missed = sorted(marked - found.keys())
        extra = sorted(found.keys() - marked)
        for relative, number in missed:
            print(f"{relative}:{number}: marked but not found")
        for relative, number in extra:
            print(f"{relative}:{number}: found but not marked: {found[(relative, number)]}")
        if missed or extra or not marked:
            return 1
        print(f"selftest: {len(marked)} upward include(s) found, as marked")
        return 0

    for (relative, number), reason in sorted(found.items()):
        print(f"{root / relative}:{number}: {reason}")
    if found:
        print(f"{len(found)} include(s) run against the rooms' order")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
