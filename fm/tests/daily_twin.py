#!/usr/bin/env python3
"""A twin writer of the five stored forms of the daily report, from the field
table alone, with a distinct marker in every field. The library's reader (via
`fmtesttool dailyjson`) must show each marker under its own JSON key, and zero
for the fields its form does not hold.

Usage: daily_twin.py FMTESTTOOL
"""
import base64
import json
import os
import struct
import subprocess
import sys
import tempfile


def bcd(n):
    """Six packed-BCD bytes of a non-negative number of hundredths."""
    return bytes.fromhex("%012d" % n)


FORMS = [  # layout, flags, size, invoice block, pharmacy block, ticket tail
    (0, 0x1000000, 346, False, False, False),
    (1, 0x3D000, 402, True, False, False),
    (1, 0x1008000, 416, True, False, True),
    (1, 0x80000, 446, True, True, False),
    (1, 0x1000000, 460, True, True, True),
]


def write(invoices, pharmacy, tail):
    """The body and the JSON values the reader must give."""
    out = bytearray()
    want = {}
    letters = [{} for _ in range(7)]

    def u16(key, value, present=True):
        nonlocal out
        if present:
            out += struct.pack(">H", value)
        want[key] = value if present else 0

    def u32(key, value, present=True):
        nonlocal out
        if present:
            out += struct.pack(">I", value)
        want[key] = value if present else 0

    def amount(key, value, present=True):
        nonlocal out
        if present:
            out += bcd(value)
        want[key] = "%012d" % (value if present else 0)

    def totals(key, base, present=True):
        nonlocal out
        for i in range(7):
            if present:
                out += bcd(base + i)
            letters[i][key] = "%012d" % (base + i if present else 0)

    u16("receipts", 1001)
    u16("receipts_voided", 1002)
    totals("total_receipts", 110101)
    amount("voided_receipts_value", 120202)
    u32("changes", 70001)
    totals("total_invoices", 130301, invoices)
    u16("invoices", 1003, invoices)
    u16("invoices_voided", 1004, invoices)
    amount("voided_invoices_value", 140404, invoices)
    u16("pha_quotes", 1005, pharmacy)
    totals("total_pha", 150501, pharmacy)
    amount("total_value", 160606)
    u32("last_nonfiscal", 70002)
    u32("start_sale", 70003)
    u32("end_sale", 70004)
    u16("tickets_inter", 1006, invoices)
    u16("tickets", 1007, invoices)
    u32("emergencies", 70005)
    u32("user_events", 70006)
    u32("online_events", 70007)
    u32("failed_uploads", 70008)
    sign = bytes(range(256))
    out += sign
    amount("total_noptu_value", 170707, tail)
    u16("tickets_no_ptu", 1008, tail)
    u16("tickets_normal", 1009, tail)
    u16("tickets_reduced_refund", 1010, tail)
    u16("tickets_reduced", 1011, tail)
    want["start_sale"] = str(want["start_sale"])
    want["end_sale"] = str(want["end_sale"])
    return bytes(out), want, letters, sign


def main():
    tool = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for layout, flags, size, invoices, pharmacy, tail in FORMS:
            body, want, letters, sign = write(invoices, pharmacy, tail)
            if len(body) != size:
                print("twin writer made %d bytes for form %d" % (len(body), size))
                return 1
            path = os.path.join(work, "daily%d.bin" % size)
            with open(path, "wb") as f:
                f.write(body)
            got = json.loads(subprocess.check_output([tool, "dailyjson", str(layout), str(flags), path]))
            want["sign"] = base64.b64encode(sign).decode()
            for key, value in want.items():
                if got.get(key) != value:
                    print("form %d: %s is %r, expected %r" % (size, key, got.get(key), value))
                    failures += 1
            for i, letter in enumerate(letters):
                for key, value in letter.items():
                    if got["totalizers"][i].get(key) != value:
                        print("form %d: totalizers[%d].%s is %r, expected %r" % (size, i, key, got["totalizers"][i].get(key), value))
                        failures += 1
    print("daily forms: %d mismatches" % failures)
    return 1 if failures else 0


sys.exit(main())
