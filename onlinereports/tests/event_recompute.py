#!/usr/bin/env python3
"""Counts the events of the ten-year scenario per kind from RECIDX.DAT and
compares the counts with the summary of the event report.

Usage: event_recompute.py FMREPORTTOOL

Ranges as the event report takes them: by local (Europe/Warsaw) calendar days
the events from the first day to the last; by daily-report numbers, stored in
the index, the events after daily report first - 1 up to daily report last.
Types 1 to 25 are events; the summary lists its counts in a fixed order of
kinds, then six blocking kinds.
"""
import datetime
import os
import sys
import tempfile

from fmfiles import SEPARATOR, compare, finish, local_day, read_lines, read_memory, run_tool

ORDER = [1, 4, 10, 16, 12, 14, 3, 5, 11, 17, 2, 13, 8, 9, 15, 6, 18, 19, 7]
BLOCKING = [20, 21, 22, 23, 24, 25]


def count_by_dates(entries, d1, d2, kinds):
    counts = {}
    start = 0
    for pos, e in enumerate(entries):
        if pos == 0 or e.type != 0:
            continue
        if local_day(e.date) >= d1:
            break
        start = pos
    listed = kinds | {0}
    began = False
    for e in entries[start:]:
        if e.type not in listed:
            continue
        if not began:
            if local_day(e.date) < d1:
                continue
            began = True
        if local_day(e.date) > d2:
            break
        counts[e.type] = counts.get(e.type, 0) + 1
    return counts


def count_by_numbers(entries, n1, n2, kinds):
    counts = {}
    start = 0
    for pos, e in enumerate(entries):
        if pos == 0 or e.type != 0:
            continue
        if e.number + 1 == n1:
            start = pos
        if e.number >= n2:
            break
    listed = kinds | {0}
    for e in entries[start:]:
        if e.type == 0 and e.number >= n2:
            break
        if e.type in listed:
            counts[e.type] = counts.get(e.type, 0) + 1
    return counts


def summary_counts(lines):
    """The count column of a summary-only text, in its order: the summary's
    separator collapses into the header's, the next one ends it."""
    out = []
    for line in lines[lines.index(SEPARATOR) + 1:]:
        if line == "BLOKADY SPRZEDAŻY":
            continue
        if line == SEPARATOR:
            break
        out.append(line.rsplit(" ", 1)[-1])
    return out


def main():
    tool = sys.argv[1]
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        run_tool(tool, "memory", "tenyears", 10, folder)
        entries, _, _ = read_memory(folder)
        numbers = [e.number for e in entries if e.type == 0]
        all_kinds = set(range(1, 26))
        checks = [
            ("whole memory by dates", True, datetime.date(2013, 1, 1), datetime.date(2030, 1, 1)),
            ("a year by dates", True, datetime.date(2016, 1, 1), datetime.date(2016, 12, 31)),
            ("a month around a clock change", True, datetime.date(2019, 3, 15), datetime.date(2019, 4, 14)),
            ("whole memory by numbers", False, 1, numbers[-1]),
            ("numbers 1 to 1", False, 1, 1),
            ("numbers 400 to 900", False, 400, 900),
        ]
        for label, by_dates, a, b in checks:
            rng = ["--dates", a.isoformat(), b.isoformat()] if by_dates else ["--numbers", a, b]
            expected = (count_by_dates if by_dates else count_by_numbers)(entries, a, b, all_kinds)
            path = os.path.join(folder, "events.txt")
            run_tool(tool, "report", folder, "--events", *rng, "--summary", "--text", path)
            want = [str(expected.get(k, 0)) for k in ORDER + BLOCKING]
            problems += compare(label, want, summary_counts(read_lines(path)))
            for kind in (16, 15, 3):
                filtered = (count_by_dates if by_dates else count_by_numbers)(entries, a, b, {kind})
                run_tool(tool, "report", folder, "--events", *rng, "--event-filter", kind, "--text", path)
                lines = read_lines(path)
                got = [l for l in lines if l.startswith("LICZBA ZDARZEŃ")]
                count = filtered.get(kind, 0)
                if count == 0:
                    if got:
                        problems.append("%s, kind %d: expected no events, got %s" % (label, kind, got))
                    continue
                problems += compare("%s, kind %d" % (label, kind),
                                    ["LICZBA ZDARZEŃ" + str(count).rjust(40 - len("LICZBA ZDARZEŃ"))], got)
    return finish(problems)


if __name__ == "__main__":
    sys.exit(main())
