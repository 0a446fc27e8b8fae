#!/usr/bin/env python3
"""Recomputes sale-document reports of the ten-year scenario from RECIDX.DAT,
RECDATA.DAT and SALE.DAT and compares the whole text with what the library
writes (the current-time line excepted).

Usage: sale_recompute.py FMREPORTTOOL

Items are assigned to daily reports here from the counters of each report:
receipts, voided receipts, invoices and voided invoices are taken in order
while the report's count of their kind lasts, an item whose count is used up
ends the report, and items of other kinds go with the report they follow.
Daily reports are selected by local (Europe/Warsaw) calendar day or by counted
number, ranges cut at the last daily report.
"""
import datetime
import os
import sys
import tempfile

from fmfiles import (SEPARATOR, Selection, Text, amount, compare, finish, local_day, local_text, read_lines,
                     read_memory, run_tool, spread)

INVOICES = True  # device 104 issues invoices
NAMES = {0: "Paragon", 1: "Paragon anulowany", 2: "Faktura", 3: "Faktura anulowana"}


def last_items(entries, sale):
    """For each daily report in index order, the index of its last item."""
    out = []
    k = 0
    for e in entries:
        if e.type != 0:
            continue
        left = [e.record["receipts"], e.record["receipts_voided"], e.record["invoices"], e.record["invoices_voided"]]
        while k < len(sale):
            kind = sale[k][0]
            if kind <= 3:
                if left[kind] == 0:
                    break
                left[kind] -= 1
            k += 1
        out.append(k - 1)
    return out


def items_with_totals(out, sale, first, last):
    counts = [0] * 4
    totals = [0] * 4
    for kind, value, sign in sale[max(first, 0):last + 1]:
        out.W("Typ: %s" % NAMES.get(kind, ""), amount(value))
        out.L(sign)
        if kind <= 3:
            counts[kind] += 1
            totals[kind] += value
    out.S()
    out.W("PARAGONY", "%d/%s" % (counts[0], amount(totals[0])))
    if INVOICES:
        out.W("FAKTURY", "%d/%s" % (counts[2], amount(totals[2])))
    out.W("PARAGONY ANULOWANE ", "%d/%s" % (counts[1], amount(totals[1])))
    if INVOICES:
        out.W("FAKTURY ANULOWANE ", "%d/%s" % (counts[3], amount(totals[3])))


def recompute(entries, sale, by_dates, a, b):
    fiscal = next(e for e in entries if e.type == 1)
    sel = Selection(entries, fiscal.record["currency"])
    if by_dates:
        sel.by_dates(a, b)
    else:
        sel.by_numbers(a, b)
    to_daily = last_items(entries, sale)
    daily_positions = [i for i, e in enumerate(entries) if e.type == 0]

    out = Text()
    for title in ("RAPORT", "DOKUMENTÓW SPRZEDAŻY", "Z PAMIĘCI FISKALNEJ"):
        out.C(spread(title))
    out.S()
    out.W("OD %s" % local_text(sel.start), "DO %s" % local_text(sel.end))
    numbers = sel.has_numbers()
    out.W("OD RAPORTU %s" % (sel.first if numbers else "-"), "DO RAPORTU %s" % (sel.last if numbers else "-"))

    def trailing(none_in_range):
        last = entries[daily_positions[-1]]
        first = to_daily[-1] + 1 if to_daily else 0
        if first <= len(sale) - 1:
            out.S()
            out.C("DANE SPRZEDAŻOWE PO")
            out.C("RAPORCIE DOBOWYM NR %d" % last.number)
            out.S()
            items_with_totals(out, sale, first, len(sale) - 1)
        elif none_in_range:
            out.S()
            out.C("BRAK DANYCH SPRZEDAŻOWYCH")
            out.C("PO RAPORCIE DOBOWYM %d" % last.number)

    printed = []
    if not sel.first_pos:
        if by_dates:
            trailing(True)
    else:
        counted = sel.first - 1
        index_end = True
        for place, pos in enumerate(daily_positions):
            if pos < sel.first_pos:
                continue
            e = entries[pos]
            counted += 1
            if sel.after_end(e.date) or counted > sel.last:
                index_end = False
                break
            printed.append(e.number)
            out.L("*" * 40)
            out.W("RAPORT DOBOWY: %d" % e.number, local_text(e.date))
            if e.record["start_sale"]:
                out.W("OD:%s" % local_text(e.record["start_sale"]), "DO:%s" % local_text(e.record["end_sale"]))
            else:
                out.W("OD:---------- --:--", "DO:---------- --:--")
            out.S()
            first = to_daily[place - 1] + 1 if place > 0 else 0
            last = to_daily[place] if place < len(to_daily) else -1
            items_with_totals(out, sale, first, last)
            if not by_dates and counted >= sel.last:
                break
        if by_dates and index_end:
            trailing(False)
    out.S()
    out.W("", "<current time>")
    return out.lines, printed


def main():
    tool = sys.argv[1]
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        run_tool(tool, "memory", "tenyears", 10, folder)
        entries, _, sale = read_memory(folder)
        dailies = [e for e in entries if e.type == 0]
        last_day = local_day(dailies[-1].date)
        n = len(dailies)
        checks = [
            ("a month by dates", True, datetime.date(2019, 3, 1), datetime.date(2019, 3, 31)),
            ("a number range", False, 1500, 1530),
            ("numbers past the end", False, n - 3, n + 50),
            ("days after the last daily report", True, last_day + datetime.timedelta(days=1),
             last_day + datetime.timedelta(days=5)),
            ("the last month with the items after it", True, last_day - datetime.timedelta(days=20), last_day),
        ]
        for label, by_dates, a, b in checks:
            rng = ["--dates", a.isoformat(), b.isoformat()] if by_dates else ["--numbers", a, b]
            path = os.path.join(folder, "sale.txt")
            run_tool(tool, "report", folder, "--sale", *rng, "--text", path)
            actual = read_lines(path)
            expected, printed = recompute(entries, sale, by_dates, a, b)
            if not printed and label != "days after the last daily report":
                problems.append("%s: the check selects no daily report" % label)
            problems += compare(label, expected, actual, skip=len(expected) - 1)
    return finish(problems)


if __name__ == "__main__":
    sys.exit(main())
