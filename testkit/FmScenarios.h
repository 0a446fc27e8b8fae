#pragma once

// A long fiscal memory for report tests, python recomputations, benchmarks and
// fuzz seeds: one daily report a day for the given number of years. Written
// from testkit's own writers, deterministic for a seed.
//
// What it writes (device 104: layout 1, invoices, flags 0x3d000):
// - fiscalisation on 2014-01-02 08:00 UTC, NIP 5260250995, A 23 %, B 8 %,
//   C 5 %, D 0 %, E exempt, F and G not in use, currency "PLN";
// - one daily report a day, stored numbers 1, 2, 3, ..., made at a UTC time
//   drawn from 18:45, 20:30, 21:00, 21:59, 22:00, 22:30, 23:00 and 23:30, so
//   reports fall on both sides of local midnight in winter and summer time
//   (never on a clock-change instant, which is 01:00 UTC);
// - totalisers of A-E and FV totalisers, voided counts and values, invoices,
//   ticket, event and document counters drawn from a fixed LCG; about 50 sale
//   items a day (receipts, voided receipts, invoices, voided invoices, and now
//   and then an item of kind 5 after them), and after the last daily report a
//   day's items that no report has closed yet;
// - VAT changes: A 23 % -> 22 % on day 400 and back to 23 % on day 800, C
//   becoming exempt on day 1200;
// - the currency changing to "EUR" on day 2600 (year 8);
// - a technical inspection every 90 days, identifiers alternating between 13
//   and 14 characters;
// - service mode on and off every 150 days, a firmware update every 200 days,
//   a date change every 300 days, a key replacement (with its CERT.DAT entry)
//   every 500 days and one memory clearing on day 1000, all made during the
//   day before that day's report.

#include <QByteArray>

namespace testkit {

struct FmScenarioFiles
{
    QByteArray recIdx;
    QByteArray recData;
    QByteArray certDat;
    QByteArray ecrData;
    QByteArray saleDat;
    int dailyReports = 0;
    int saleItems = 0;
};

FmScenarioFiles fmTenYears(int years, quint32 seed = 1);

// The scenario's first day (the fiscalisation day) as seconds since 2000 UTC.
quint32 fmScenarioStart();

} // namespace testkit
