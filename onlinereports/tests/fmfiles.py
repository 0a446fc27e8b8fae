"""Readers of the FMEM files and a fixed-width text builder for the report
checks, written from the file tables and the layout rules alone (not from the
library's code).

Times are seconds since 2000-01-01 00:00 UTC; local days and times come from
the tz database ("Europe/Warsaw").
"""
import json
import os
import struct
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

WARSAW = ZoneInfo("Europe/Warsaw")
EPOCH = datetime(2000, 1, 1, tzinfo=timezone.utc)
WIDTH = 40
SEPARATOR = "- " * (WIDTH // 2)


def utc_of(seconds):
    return EPOCH + timedelta(seconds=seconds)


def local_of(seconds):
    return utc_of(seconds).astimezone(WARSAW)


def local_day(seconds):
    return local_of(seconds).date()


def local_text(seconds):
    """Local date and time without seconds; the zero time is shown as it is."""
    if seconds == 0:
        return "2000-01-01 00:00"
    return local_of(seconds).strftime("%Y-%m-%d %H:%M")


def local_date_text(seconds):
    if seconds == 0:
        return "2000-01-01"
    return local_of(seconds).strftime("%Y-%m-%d")


def seconds_of_local(day, hour, minute, second):
    moment = datetime(day.year, day.month, day.day, hour, minute, second, tzinfo=WARSAW)
    return int((moment.astimezone(timezone.utc) - EPOCH).total_seconds())


def text(raw):
    """A stored text: Windows-1250, ended by the first NUL."""
    return raw.split(b"\0", 1)[0].decode("cp1250")


def bcd(raw):
    """A packed-BCD amount in hundredths (ten's complement when negative)."""
    value = int(raw.hex())
    return value - 10 ** (2 * len(raw)) if raw[0] > 0x49 else value


def amount(hundredths):
    sign = "-" if hundredths < 0 else ""
    whole, cents = divmod(abs(hundredths), 100)
    return "%s%d,%02d" % (sign, whole, cents)


def bcd_byte(b):
    return 10 * (b >> 4) + (b & 0x0F)


def vat_of(gross, code):
    """The VAT contained in a gross amount, rounded half up to the hundredth."""
    if code in (0xEEEE, 0xFFFF) or any(((code >> s) & 0xF) > 9 for s in (0, 4, 8, 12)):
        return 0
    rate = 100 * bcd_byte(code >> 8) + bcd_byte(code & 0xFF)
    if rate == 0:
        return 0
    div = 10000 + rate
    magnitude = (2 * abs(gross) * rate + div) // (2 * div)
    return magnitude if gross >= 0 else -magnitude


class Entry:
    def __init__(self, date, number, address, rtype):
        self.date, self.number, self.address, self.type = date, number, address, rtype
        self.record = None


def read_memory(folder):
    """The index with the records the reports read, the unique number and the
    sale items of a folder of FMEM files (device 104: daily bodies of 402 bytes)."""
    idx = open(os.path.join(folder, "RECIDX.DAT"), "rb").read()
    data = open(os.path.join(folder, "RECDATA.DAT"), "rb").read()
    entries = []
    for pos in range(0, len(idx) - len(idx) % 11, 11):
        e = Entry(*struct.unpack(">IHIB", idx[pos:pos + 11]))
        body = data[e.address:]
        if e.type == 0:
            e.record = daily_402(body[:402])
        elif e.type == 1:
            e.record = {"nip": text(body[0:10]), "counter_mode": body[10], "work_mode": body[11],
                        "inventory": text(body[12:26]), "currency": text(body[37:40]),
                        "vat": list(struct.unpack(">7H", body[40:54]))}
        elif e.type == 3:
            e.record = list(struct.unpack(">7H", body[:14]))
        elif e.type == 4:
            e.record = body[0]
        elif e.type == 5:
            e.record = text(body[:3])
        elif e.type == 16:
            e.record = text(body[:20])
        entries.append(e)
    ecr = json.loads(open(os.path.join(folder, "ECR_DATA.DAT"), "rb").read().decode("utf-8"))
    sale = []
    path = os.path.join(folder, "SALE.DAT")
    if os.path.exists(path):
        raw = open(path, "rb").read()
        for pos in range(0, len(raw) - len(raw) % 27, 27):
            item = raw[pos:pos + 27]
            sale.append((item[0], bcd(item[1:7]), item[7:27].hex().upper()))
    return entries, ecr["ECR_DATA"]["Unique_number"], sale


def daily_402(b):
    """The daily body of layout 1 with flag 0x8000 set."""
    d = {}
    d["receipts"], d["receipts_voided"] = struct.unpack(">HH", b[0:4])
    d["totals"] = [bcd(b[4 + 6 * i:10 + 6 * i]) for i in range(7)]
    d["voided_value"] = bcd(b[46:52])
    (d["changes"],) = struct.unpack(">I", b[52:56])
    d["totals_fv"] = [bcd(b[56 + 6 * i:62 + 6 * i]) for i in range(7)]
    d["invoices"], d["invoices_voided"] = struct.unpack(">HH", b[98:102])
    d["voided_fv_value"] = bcd(b[102:108])
    d["last_nonfiscal"], d["start_sale"], d["end_sale"] = struct.unpack(">III", b[114:126])
    d["tickets_international"], d["tickets"] = struct.unpack(">HH", b[126:130])
    d["emergencies"], d["user_events"], d["online_events"] = struct.unpack(">III", b[130:142])
    return d


class Text:
    """Fixed-width report lines: W, C, WR, L and separators that never repeat."""

    def __init__(self):
        self.lines = []

    def L(self, line):
        self.lines.append(line)

    def W(self, left, right):
        self.lines.append(left + right.rjust(WIDTH - len(left)))

    def C(self, t):
        pad = int((WIDTH - len(t)) / 2)
        self.lines.append(" " * max(pad, 0) + t)

    def S(self):
        if not self.lines or self.lines[-1] != SEPARATOR:
            self.lines.append(SEPARATOR)

    def WR(self, left, right):
        if len(left) + len(right) < WIDTH:
            return self.W(left, right)
        indent = len(left) - len(left.lstrip(" "))
        left = left[indent:]
        step = WIDTH - indent
        pieces = [left[i:i + step] for i in range(0, len(left), step)]
        placed = False
        for piece in pieces:
            line = " " * indent + piece
            if len(line) + len(right) < WIDTH - indent:
                line += right.rjust(WIDTH - len(line))
                placed = True
            self.lines.append(line)
        if not placed:
            self.lines.append(right.rjust(WIDTH))

    def extend(self, lines):
        self.lines.extend(lines)


def spread(t):
    return "".join(c + " " for c in t)


def run_tool(tool, *args):
    import subprocess
    result = subprocess.run([tool] + [str(a) for a in args], capture_output=True)
    if result.returncode not in (0, 2):
        raise SystemExit("%s %s failed: %s" % (tool, " ".join(map(str, args)), result.stderr.decode()))
    return result


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().split("\n")[:-1]


def finish(problems):
    """Prints the problems found; the exit status of the check."""
    for p in problems:
        print(p)
    print("%d problem(s)" % len(problems))
    return 1 if problems else 0


def compare(label, expected, actual, skip=None):
    """Line-by-line comparison; `skip` is an index of a line left out (the current time)."""
    problems = []
    for i in range(max(len(expected), len(actual))):
        if i == skip:
            continue
        want = expected[i] if i < len(expected) else "<no line>"
        got = actual[i] if i < len(actual) else "<no line>"
        if want != got:
            problems.append("%s, line %d:\n  expected |%s|\n  got      |%s|" % (label, i + 1, want, got))
            break
    return problems


class Selection:
    """Which daily reports a period holds."""

    def __init__(self, entries, fiscal_currency):
        self.start = self.end = 0
        self.ptu = 0
        self.first_pos = 0
        self.first = self.last = 0
        self.found = False
        self.currency = fiscal_currency
        self.entries = entries

    def by_dates(self, d1, d2):
        self.start = seconds_of_local(d1, 0, 0, 0)
        self.end = seconds_of_local(d2, 23, 59, 59)
        fiscal = next(i for i, e in enumerate(self.entries) if e.type == 1)
        for pos in range(fiscal + 1, len(self.entries)):
            e = self.entries[pos]
            if e.type == 0:
                self.first += 1
                if local_day(e.date) >= d1:
                    self.last = self.first - 1
                    self.first_pos = pos
                    break
            elif e.type == 3:
                self.ptu = pos
            elif e.type == 5 and e.date < self.end:
                self.currency = e.record
        if self.first_pos:
            for e in self.entries[self.first_pos:]:
                if local_day(e.date) > d2:
                    break
                if e.type == 0:
                    self.last += 1
                    self.found = True

    def by_numbers(self, n1, n2):
        fiscal = next(i for i, e in enumerate(self.entries) if e.type == 1)
        if n2 < n1:
            return
        inside = False
        for pos in range(fiscal + 1, len(self.entries)):
            e = self.entries[pos]
            if inside:
                if e.type == 0:
                    self.last += 1
                    self.end = e.date
                    if self.last == n2:
                        return
                continue
            if e.type == 0:
                self.first += 1
                if self.first == n1:
                    self.first_pos, self.start, self.end, self.last, self.found = pos, e.date, e.date, self.first, True
                    if self.last == n2:
                        return
                    inside = True
            elif e.type == 3:
                self.ptu = pos
            elif e.type == 5:
                self.currency = e.record

    def after_end(self, seconds):
        return local_day(seconds) > local_day(self.end)

    def has_numbers(self):
        return self.first <= self.last and not (self.first == 0 and self.last == 0)
