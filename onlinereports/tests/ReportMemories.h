#pragma once

// The small fiscal memories of the report tests, shared with the tool that
// writes the fuzz seeds. Each is described where it is built.

#include "ReportRig.h"

namespace reportrig {

using testkit::FmBuilder;
using testkit::FmDaily;

inline FmDaily report(std::array<qint64, 7> totals, quint16 receipts, quint32 start, quint32 end)
{
    FmDaily d;
    d.totalizers = totals;
    d.receipts = receipts;
    d.startSale = start;
    d.endSale = end;
    return d;
}

// Device 104: three days of one currency with invoices, voided receipts and one
// voided invoice.
inline FmBuilder oneCurrency()
{
    FmBuilder b(104, 1, 0x3d000);
    b.fiscalization(utc(2024, 3, 1, 8), fiscalisation());
    FmDaily d1 = report({ 12300, 5400, 0, 0, 1000, 0, 0 }, 5, utc(2024, 3, 1, 9), utc(2024, 3, 1, 19, 55));
    d1.totalizersFV = { 24600, 0, 0, 0, 0, 0, 0 };
    d1.receiptsVoided = 1;
    d1.voidedValue = 750;
    d1.invoices = 2;
    d1.changes = 1;
    d1.lastNonfiscalNo = 3;
    d1.userEvents = 1;
    b.daily(utc(2024, 3, 1, 20), 1, d1);
    FmDaily d2 = report({ 10000, 0, 2100, 0, 0, 0, 0 }, 3, utc(2024, 3, 2, 8), utc(2024, 3, 2, 19, 30));
    d2.receiptsVoided = 2;
    d2.voidedValue = 1234;
    d2.invoices = 1;
    d2.invoicesVoided = 1;
    d2.voidedFVValue = 5000;
    d2.lastNonfiscalNo = 2;
    d2.emergencies = 1;
    d2.onlineEvents = 2;
    b.daily(utc(2024, 3, 2, 20), 2, d2);
    FmDaily d3 = report({ 0, 1080, 0, 500, 0, 0, 0 }, 2, utc(2024, 3, 3, 8), utc(2024, 3, 3, 19, 30));
    d3.totalizersFV = { 0, 2160, 0, 0, 0, 0, 0 };
    d3.invoices = 1;
    d3.lastNonfiscalNo = 1;
    d3.changes = 2;
    d3.userEvents = 1;
    d3.onlineEvents = 1;
    b.daily(utc(2024, 3, 3, 20), 3, d3);
    return b;
}

// Device 0 (no invoices): A goes 23 % -> 8 % -> 23 % and the currency becomes
// EUR inside the period.
inline FmBuilder ratesAndCurrency()
{
    FmBuilder b(0, 0, 0x80000);
    b.fiscalization(utc(2024, 4, 1, 8), fiscalisation());
    FmDaily d1 = report({ 12300, 0, 0, 0, 0, 0, 0 }, 2, utc(2024, 4, 2, 6), utc(2024, 4, 2, 18, 30));
    d1.receiptsVoided = 1;
    d1.voidedValue = 100;
    d1.userEvents = 1;
    d1.lastNonfiscalNo = 4;
    b.daily(utc(2024, 4, 2, 19), 1, d1);
    b.event(utc(2024, 4, 3, 10), 3, testkit::fmPtuBody({ 0x0800, 0x0800, 0x0500, 0, 0xEEEE, 0xFFFF, 0xFFFF }));
    b.daily(utc(2024, 4, 3, 19), 2, report({ 10800, 0, 0, 0, 0, 0, 0 }, 1, utc(2024, 4, 3, 6), utc(2024, 4, 3, 18, 30)));
    b.event(utc(2024, 4, 4, 10), 5, testkit::fmStringBody(QStringLiteral("EUR"), 3));
    b.event(utc(2024, 4, 4, 11), 3, testkit::fmPtuBody({ 0x2300, 0x0800, 0x0500, 0, 0xEEEE, 0xFFFF, 0xFFFF }));
    FmDaily d3 = report({ 2460, 1080, 0, 0, 0, 0, 0 }, 4, utc(2024, 4, 4, 6), utc(2024, 4, 4, 18, 30));
    d3.receiptsVoided = 2;
    d3.voidedValue = 300;
    d3.emergencies = 2;
    d3.onlineEvents = 1;
    d3.changes = 1;
    d3.lastNonfiscalNo = 7;
    b.daily(utc(2024, 4, 4, 19), 3, d3);
    return b;
}

// Device 104, closed by a settlement report, with inspections of 13 and 14
// characters before the second daily report and one after it.
inline FmBuilder closedMemory()
{
    FmBuilder b(104, 1, 0x3d000);
    b.fiscalization(utc(2024, 5, 1, 8), fiscalisation());
    b.daily(utc(2024, 5, 1, 18), 1, report({ 500, 0, 0, 0, 0, 0, 0 }, 1, utc(2024, 5, 1, 8), utc(2024, 5, 1, 17)));
    b.event(utc(2024, 5, 2, 9), 16, testkit::fmStringBody(QStringLiteral("TECH000000013"), 20));
    b.event(utc(2024, 5, 2, 10), 16, testkit::fmStringBody(QStringLiteral("TECH0000000014"), 20));
    b.daily(utc(2024, 5, 2, 18), 2, report({ 123, 0, 0, 0, 0, 0, 0 }, 1, utc(2024, 5, 2, 8), utc(2024, 5, 2, 17)));
    b.event(utc(2024, 5, 2, 19), 16, testkit::fmStringBody(QStringLiteral("LATE000000013"), 20));
    b.event(utc(2024, 5, 3, 8), 4, testkit::fmByteBody(3));
    return b;
}

// Daily reports stored under the given numbers, one a day from 2024-03-01,
// each with A = 1,23 and one receipt in SALE.DAT.
inline FmBuilder numbered(const QVector<quint16> &stored)
{
    FmBuilder b(104, 1, 0x3d000);
    b.fiscalization(utc(2024, 2, 20), fiscalisation());
    for (int i = 0; i < stored.size(); ++i)
        b.daily(utc(2024, 3, i + 1, 18), stored[i], report({ 123, 0, 0, 0, 0, 0, 0 }, 1, utc(2024, 3, i + 1, 8),
                                                         utc(2024, 3, i + 1, 17)));
    return b;
}

} // namespace reportrig
