#!/usr/bin/env python3
"""Reads a CSV file of the program with python's own csv module, as a
spreadsheet would, and checks its form:

  check_csv.py documents FILE [EXPECTED.json]
  check_csv.py sale FILE [EXPECTED.json]

- the file starts with a UTF-8 byte-order mark and its header is exact;
- every record has the form's cell count (documents 14; sale lines 15, the
  last cell empty after the trailing ";");
- lines end with a single LF outside quoted cells;
- every formula cell unquotes to ="..." and, with "" read as ", gives back
  its value.
EXPECTED.json, when given, is a list of rows, one per record, each a list of
the values the cells must decode to (null: not checked); formula cells are
compared by their inner value.
Exits 0 when everything holds, else 1 with one line per fault."""

import csv
import io
import json
import sys

FORMS = {
    "documents": {
        "header": "id_pch;nr_pliku;typ_num;typ;anulowany;numer;data;numer_fisk;suma;nip;nr_syst;nr_trans;kasjer;formy",
        "cells": 14,
        "formulas": {9, 10, 11, 12, 13},
    },
    "sale": {
        "header": "data;typ;numer;stawka;cena;ilosc;jm;wartość brutto;towar;anulowany;storno;niefiskalny;kasjer;formy_platnosci",
        "cells": 15,
        "formulas": {8, 12, 13},
    },
}


def decode_formula(cell):
    if not (cell.startswith('="') and cell.endswith('"') and len(cell) >= 3):
        return None
    return cell[2:-1].replace('""', '"')


def outside_quotes_crlf(text):
    quoted = False
    for i, ch in enumerate(text):
        if ch == '"':
            quoted = not quoted
        elif ch == "\r" and not quoted:
            return i
    return -1


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in FORMS:
        print(__doc__)
        return 2
    form = FORMS[sys.argv[1]]
    raw = open(sys.argv[2], "rb").read()
    faults = []
    if not raw.startswith(b"\xef\xbb\xbf"):
        faults.append("no byte-order mark")
    text = raw.decode("utf-8-sig")
    cr = outside_quotes_crlf(text)
    if cr >= 0:
        faults.append("carriage return outside a quoted cell at character %d" % cr)
    header_line = text.split("\n", 1)[0]
    if form["header"] is not None and header_line != form["header"]:
        faults.append("header %r" % header_line)
    if sys.argv[1] == "sale" and header_line.endswith(";"):
        faults.append("sale header ends with ';'")
    records = list(csv.reader(io.StringIO(text, newline=""), delimiter=";"))
    body = records[1:]
    expected = json.load(open(sys.argv[3], encoding="utf-8")) if len(sys.argv) > 3 else None
    if expected is not None and len(expected) != len(body):
        faults.append("%d records, expected %d" % (len(body), len(expected)))
    for n, record in enumerate(body, start=2):
        if len(record) != form["cells"]:
            faults.append("record %d: %d cells, expected %d" % (n, len(record), form["cells"]))
            continue
        if sys.argv[1] == "sale" and record[-1] != "":
            faults.append("record %d: the last cell is not empty" % n)
        values = []
        for i, cell in enumerate(record):
            if i in form["formulas"]:
                value = decode_formula(cell)
                if value is None:
                    faults.append("record %d cell %d: not a formula text: %r" % (n, i, cell[:80]))
                values.append(value)
            else:
                values.append(cell)
        if expected is not None and n - 2 < len(expected):
            for i, want in enumerate(expected[n - 2]):
                if want is not None and (i >= len(values) or values[i] != want):
                    got = values[i] if i < len(values) else None
                    faults.append("record %d cell %d: %r, expected %r" % (n, i, (got or "")[:80], want[:80]))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
