#!/usr/bin/env python3
"""Recomputes periodic reports of the ten-year scenario from the FMEM files
and compares them with what the library writes.

Usage: period_recompute.py FMREPORTTOOL

The expected text is built here from the report's layout rules: daily reports
selected by local (Europe/Warsaw) calendar day or by counted number, ranges cut
at the last daily report, sums per currency and VAT letter in integers with the
VAT of each daily report and letter rounded half up. For the summary form the
whole text is compared (the current-time line excepted); for the full form the
range lines, the numbers of the printed daily reports and everything from
"ŁĄCZNY RAPORT OKRESOWY" to the last "DOKUMENTY NIEFISKALNE".
"""
import datetime
import os
import sys
import tempfile

from fmfiles import (WIDTH, Selection, Text, amount, compare, finish, local_date_text, local_day, local_text, read_lines,
                     read_memory, run_tool, spread, utc_of, vat_of)

INVOICES = True  # device 104 issues invoices
LETTERS = "ABCDEFG"


class Block:
    def __init__(self):
        self.gross = [0] * 7
        self.exempt = [0] * 7
        self.vat = [0] * 7
        self.voided_value = 0
        self.voided_count = 0

    def add(self, totals, rates, voided_value, voided_count):
        for i in range(7):
            t = totals[i]
            if t == 0 or rates[i] == 0xFFFF:
                continue
            if rates[i] == 0xEEEE:
                self.exempt[i] += t
            else:
                self.gross[i] += t
                self.vat[i] += vat_of(t, rates[i])
        self.voided_value += voided_value
        self.voided_count += voided_count


class Group:
    def __init__(self, currency):
        self.currency = currency
        self.receipts, self.invoices = Block(), Block()
        self.taxed = self.exempt_bits = self.changed = 0
        self.first = [0xFFFF] * 7
        self.current = None
        self.counters = dict.fromkeys(["emergencies", "user", "online", "nonfiscal", "receipts", "invoices",
                                       "changes"], 0)

    def use(self, rates):
        for i, code in enumerate(rates):
            if code == 0xEEEE:
                self.exempt_bits |= 1 << i
            elif code < 0xFFFF:
                self.taxed |= 1 << i
                if self.first[i] == 0xFFFF:
                    self.first[i] = code
                elif code != self.first[i]:
                    self.changed |= 1 << i
        self.current = list(rates)

    def add_daily(self, d):
        self.receipts.add(d["totals"], self.current, d["voided_value"], d["receipts_voided"])
        self.invoices.add(d["totals_fv"], self.current, d["voided_fv_value"], d["invoices_voided"])
        c = self.counters
        c["emergencies"] += d["emergencies"]
        c["user"] += d["user_events"]
        c["online"] += d["online_events"]
        c["nonfiscal"] += d["last_nonfiscal"]
        c["receipts"] += d["receipts"]
        c["invoices"] += d["invoices"]
        c["changes"] += d["changes"]


def recompute(entries, uniq, by_dates, d1, d2, summary):
    """The expected lines and the numbers of the daily reports printed."""
    fiscal_pos = next(i for i, e in enumerate(entries) if e.type == 1)
    fiscal = entries[fiscal_pos]
    sel = Selection(entries, fiscal.record["currency"])
    if by_dates:
        sel.by_dates(d1, d2)
    else:
        sel.by_numbers(d1, d2)
    out = Text()
    groups, by_name = [], {}

    def start_group(currency, rates):
        if currency not in by_name:
            by_name[currency] = Group(currency)
            groups.append(by_name[currency])
        by_name[currency].use(rates)
        return by_name[currency]

    if sel.ptu:
        group = start_group(sel.currency, entries[sel.ptu].record)
    else:
        group = start_group(sel.currency, fiscal.record["vat"])

    out.W("NIP %s" % fiscal.record["nip"], "")
    out.C(spread("ŁĄCZNY RAPORT" if summary else "RAPORT FISKALNY"))
    out.C(spread("FISKALNY OKRESOWY" if summary else "OKRESOWY"))
    if (sel.first == 1 and sel.found) or any(e.type == 4 for e in entries) or sel.start <= fiscal.date <= sel.end:
        out.W("FISKALIZACJA:", local_text(fiscal.date))
    # Inspections after the daily report before the period, up to its last one.
    if sel.first_pos:
        pos = max((i for i in range(sel.first_pos) if entries[i].type == 0), default=0)
        counted = sel.first - 1
        listed = False
        for e in entries[pos + 1:]:
            if e.type not in (0, 16):
                continue
            if sel.after_end(e.date):
                break
            if e.type == 0:
                counted += 1
                if counted >= sel.last:
                    break
                continue
            if not listed:
                out.L("PRZEGLĄDY TECHNICZNE")
                listed = True
            if len(e.record) < 14:
                out.W("  %s  NR ID:" % local_date_text(e.date), e.record)
            else:
                out.W("  %s" % local_date_text(e.date), "")
                out.W("", "NR ID:" + e.record)
    out.S()
    out.W("OD %s" % local_text(sel.start), "DO %s" % local_text(sel.end))
    numbers = sel.has_numbers()
    out.W("OD RAPORTU %s" % (sel.first if numbers else "-"), "DO RAPORTU %s" % (sel.last if numbers else "-"))
    out.S()

    printed = []
    if sel.first_pos:
        pending = ""
        counted = sel.first - 1
        for e in entries[sel.first_pos:]:
            if e.type not in (0, 2, 3, 5):
                continue
            if sel.after_end(e.date):
                break
            if e.type == 0:
                counted += 1
                if counted > sel.last:
                    break
                if pending:
                    group = start_group(pending, group.current)
                    pending = ""
                if not summary:
                    printed.append(e.number)
                group.add_daily(e.record)
                if not by_dates and counted >= sel.last:
                    break
            elif e.type == 3:
                group.use(e.record)
            elif e.type == 5:
                pending = e.record
    tail_start = len(out.lines)
    if not summary:
        out.C("ŁĄCZNY RAPORT OKRESOWY")
        out.S()

    def voided(label, block):
        if block.voided_count == 0:
            return
        value = "%d / %s" % (block.voided_count, amount(block.voided_value))
        if len(label) + 1 + len(value) > 40:
            out.L(label)
            out.W("", value)
        else:
            out.W(label, value)

    def events(c):
        out.L("ZDARZENIA")
        out.W("  SYTUACJE AWARYJNE", str(c["emergencies"]))
        out.W("  PROGRAMOWANIE", "L-%d / O-%d" % (c["user"], c["online"]))
        out.W("  ZMIANY W BAZIE", str(c["changes"]))

    def documents(c):
        if INVOICES:
            out.W("PARAGONY %d" % c["receipts"], "FAKTURY %d" % c["invoices"])
        else:
            out.W("PARAGONY", str(c["receipts"]))

    for g in groups:
        g.vat_total = g.gross_total = 0
        g.vat_letters = [0] * 7
        out.S()
        out.C(g.currency)
        taxed, exempt, vat = Text(), Text(), Text()
        for block, suffix in [(g.receipts, "")] + ([(g.invoices, "FV")] if INVOICES else []):
            for i in range(7):
                if g.taxed & (1 << i):
                    g.gross_total += block.gross[i]
                    taxed.WR("SPRZEDAŻ OPODATKOWANA PTU %s%s" % (LETTERS[i], suffix), amount(block.gross[i] - block.vat[i]))
                    mark = "+" if g.changed & (1 << i) else ""
                    vat.W("KWOTA PTU %s%s%s" % (LETTERS[i], suffix, mark), amount(block.vat[i]))
                    g.vat_total += block.vat[i]
                    g.vat_letters[i] += block.vat[i]
            for i in range(7):
                if g.exempt_bits & (1 << i):
                    exempt.W("SPRZEDAŻ ZWOLNIONA %s%s" % (LETTERS[i], suffix), amount(block.exempt[i]))
                g.gross_total += block.exempt[i]
        out.extend(taxed.lines + exempt.lines + vat.lines)
        g.sale_lines = taxed.lines + exempt.lines
        g.vat_lines = vat.lines
        g.total_vat_line = "ŁĄCZNA KWOTA PTU" + amount(g.vat_total).rjust(WIDTH - len("ŁĄCZNA KWOTA PTU"))
        out.L(g.total_vat_line)
        out.W("ŁĄCZNA SPRZEDAŻ BRUTTO", amount(g.gross_total))
        events(g.counters)
        documents(g.counters)
        voided("PARAGONY ANULOWANE", g.receipts)
        voided("FAKTURY ANULOWANE", g.invoices)
        out.W("DOKUMENTY NIEFISKALNE", str(g.counters["nonfiscal"]))
    out.S()
    for g in groups:
        out.S()
        out.C(g.currency)
        out.extend(g.sale_lines + g.vat_lines)
    if len(groups) > 1:
        for g in groups:
            out.S()
            out.C(g.currency)
            out.L(g.total_vat_line)
            if not INVOICES:
                out.extend(g.vat_lines)
            else:
                for i in range(7):
                    if g.taxed & (1 << i):
                        out.W("KWOTA PTU %s + %sFV" % (LETTERS[i], LETTERS[i]), amount(g.vat_letters[i]))
    out.S()
    for g in groups:
        out.W("ŁĄCZNA SP. BRUTTO %s" % g.currency, amount(g.gross_total))
    total = dict.fromkeys(groups[0].counters, 0)
    for g in groups:
        for k in total:
            total[k] += g.counters[k]
    out.S()
    events(total)
    out.S()
    documents(total)
    for g in groups:
        voided("PARAGONY ANULOWANE %s" % g.currency, g.receipts)
    if INVOICES:
        for g in groups:
            voided("FAKTURY ANULOWANE %s" % g.currency, g.invoices)
    out.W("DOKUMENTY NIEFISKALNE", str(total["nonfiscal"]))
    tail_end = len(out.lines)
    out.S()
    out.W("", "<current time>")
    out.C("PLF %s" % uniq)
    return out.lines, printed, tail_start, tail_end


def periods(entries):
    """(label, by dates, first, last) of every period checked."""
    dailies = [e for e in entries if e.type == 0]
    n = len(dailies)
    first_year = local_day(dailies[0].date).year
    last_year = local_day(dailies[-1].date).year
    out = [("whole memory by numbers", False, 1, n), ("numbers past the end", False, n - 5, n + 100)]
    for year in range(first_year, last_year + 1):
        out.append(("year %d" % year, True, datetime.date(year, 1, 1), datetime.date(year, 12, 31)))
        for month in (3, 10):
            last_sunday = max(datetime.date(year, month, d) for d in range(25, 32)
                              if datetime.date(year, month, d).weekday() == 6)
            out.append(("around the clock change of %s" % last_sunday, True,
                        last_sunday - datetime.timedelta(days=15), last_sunday + datetime.timedelta(days=15)))
    after_midnight = next(e for e in dailies[10:] if local_day(e.date) != utc_of(e.date).date())
    day = local_day(after_midnight.date)
    out.append(("the day of a report made after local midnight (%s)" % day, True, day, day))
    return out


def main():
    tool = sys.argv[1]
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        run_tool(tool, "memory", "tenyears", 10, folder)
        entries, uniq, _ = read_memory(folder)
        for label, by_dates, a, b in periods(entries):
            rng = ["--dates", a.isoformat(), b.isoformat()] if by_dates else ["--numbers", a, b]
            for summary in (True, False):
                path = os.path.join(folder, "report.txt")
                run_tool(tool, "report", folder, "--period", *rng, *(["--summary"] if summary else []), "--text", path)
                actual = read_lines(path)
                expected, printed, tail_start, tail_end = recompute(entries, uniq, by_dates, a, b, summary)
                name = "%s (%s)" % (label, "summary" if summary else "full")
                if summary:
                    problems += compare(name, expected, actual, skip=len(expected) - 2)
                    continue
                got_numbers = [int(l[len("RAPORT FISKALNY DOBOWY"):]) for l in actual
                               if l.startswith("RAPORT FISKALNY DOBOWY")]
                if got_numbers != printed:
                    problems.append("%s: printed daily reports differ: expected %s..%s (%d), got %s..%s (%d)" % (
                        name, printed[:1], printed[-1:], len(printed), got_numbers[:1], got_numbers[-1:],
                        len(got_numbers)))
                ranges = [l for l in actual if l.startswith("OD ")][:2]
                problems += compare(name + " range", [l for l in expected if l.startswith("OD ")][:2], ranges)
                try:
                    start = actual.index(expected[tail_start])
                    end = len(actual) - 1 - actual[::-1].index(expected[tail_end - 1])
                except ValueError:
                    problems.append("%s: no totals section found" % name)
                    continue
                problems += compare(name + " totals", expected[tail_start:tail_end], actual[start:end + 1])
    return finish(problems)


if __name__ == "__main__":
    sys.exit(main())
