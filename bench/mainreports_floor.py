#!/usr/bin/env python3
"""Floors for bench_mainreports, on the same disk:
  mainreports_floor.py sale N FOLDER      python's csv module writing N sale rows
                                          and python writing ~5 text lines a row
  mainreports_floor.py documents DB OUT   csv.writer writing every documents row
                                          of DB (read beforehand, not timed)"""
import csv
import os
import sqlite3
import sys
import time


def sale_row(i):
    date = "2024-03-%02d 10:%02d:00" % (1 + i % 28, i % 60)
    name = 'Towar numer %d "specjalny"' % (i % 5000)
    unit = "szt" if i % 3 else "kg"
    quantity = 1000 + i % 3000
    return [date, "Paragon" if i % 7 else "Faktura", 1 + i // 5, chr(65 + i % 7),
            "%.2f" % ((99 + i % 700) / 100), "%.4f" % (quantity * 10 / 10000), unit,
            "%.2f" % ((100 + i % 10000) / 100), '="%s"' % name, int(i % 97 == 0), int(i % 31 == 0),
            int(i % 100 == 0), '="Kasjer %d"' % (i % 7), '="GOTÓWKA"']


def sale(n, folder):
    rows = [sale_row(i) for i in range(n)]
    start = time.perf_counter()
    with open(os.path.join(folder, "floor-sale.csv"), "w", encoding="utf-8-sig", newline="") as f:
        writer = csv.writer(f, delimiter=";", lineterminator="\n")
        writer.writerow(["data", "typ", "numer", "stawka", "cena", "ilosc", "jm", "wartość brutto", "towar",
                         "anulowany", "storno", "niefiskalny", "kasjer", "formy_platnosci"])
        writer.writerows(rows)
    csv_seconds = time.perf_counter() - start
    start = time.perf_counter()
    with open(os.path.join(folder, "floor-sale.txt"), "w", encoding="utf-8-sig") as f:
        for i, r in enumerate(rows):
            f.write("Lp.%6d %s %7d %s ---\n" % (i + 1, r[1], r[2], r[0]))
            f.write("    %-30s%16s\n" % (r[12], r[13]))
            f.write("%-50s\n" % r[8])
            f.write("%s %s x %s%30s%s\n" % (r[5], r[6], r[4], r[7], r[3]))
    text_seconds = time.perf_counter() - start
    print("python csv %d rows: %.0f rows/s (%.3f s); text: %.0f rows/s (%.3f s)"
          % (n, n / csv_seconds, csv_seconds, n / text_seconds, text_seconds))


def documents(db, out):
    connection = sqlite3.connect(db)
    rows = connection.execute(
        "SELECT volumeno,docid,doctype,docnumber,docdate,cancelled,fiscalnumber,totalvalue,nip,sysnum,transactno,"
        "cashier FROM documents ORDER BY volumeno,docid").fetchall()
    start = time.perf_counter()
    with open(out, "w", encoding="utf-8-sig", newline="") as f:
        writer = csv.writer(f, delimiter=";", lineterminator="\n")
        writer.writerow(["id_pch", "nr_pliku", "typ_num", "typ", "anulowany", "numer", "data", "numer_fisk", "suma",
                         "nip", "nr_syst", "nr_trans", "kasjer", "formy"])
        for r in rows:
            writer.writerow([r[0], r[1], r[2], "Paragon", r[5], r[3], r[4], r[6],
                             ("%.2f" % ((r[7] or 0) / 100)).replace(".", ","), '="%s"' % (r[8] or ""),
                             '="%s"' % (r[9] or ""), '="%s"' % (r[10] or ""), '="%s"' % (r[11] or ""),
                             '="GOTÓWKA"'])
    seconds = time.perf_counter() - start
    print("python csv.writer %d rows: %.0f rows/s (%.3f s)" % (len(rows), len(rows) / seconds, seconds))


if __name__ == "__main__":
    if sys.argv[1] == "sale":
        sale(int(sys.argv[2]), sys.argv[3])
    else:
        documents(sys.argv[2], sys.argv[3])
