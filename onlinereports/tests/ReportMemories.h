/*
 * Builds small fiscal memories with known contents, so that tests and fuzz seeds start from the
 * same records. Each memory function creates an FmBuilder, writes the fiscalisation, appends
 * events and daily reports in time order and returns the builder by value, ready for load(). Small
 * helpers prepare the daily counters and sale items. Order and counters both matter: the seed tool
 * edits records by position, and daily reports own sale items by count.
 */
#pragma once

// The small fiscal memories of the report tests, shared with the tool that
// writes the fuzz seeds. Each is described where it is built.

#include "ReportRig.h"

namespace reportrig {

using testkit::FmBuilder;
using testkit::FmDaily;

// Totals run from A to G in hundredths, so 12300 is 123,00. Fields not passed here keep FmDaily's
// defaults; callers set further counters before handing the record to daily().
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
    // Over the three reports the counters add up to 10 receipts, 3 voided receipts worth 19,84
    // (750 + 1234) and 4 invoices; changing one day shifts these period sums.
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
    // A drops to 8 % between reports 1 and 2, and the totals follow the rate in force: 12300 is
    // 10000 plus 23 %, 10800 is 10000 plus 8 %. The other letters repeat the fiscalisation's
    // codes.
    b.event(utc(2024, 4, 3, 10), 3, testkit::fmPtuBody({ 0x0800, 0x0800, 0x0500, 0, 0xEEEE, 0xFFFF, 0xFFFF }));
    b.daily(utc(2024, 4, 3, 19), 2, report({ 10800, 0, 0, 0, 0, 0, 0 }, 1, utc(2024, 4, 3, 6), utc(2024, 4, 3, 18, 30)));
    b.event(utc(2024, 4, 4, 10), 5, testkit::fmStringBody(QStringLiteral("EUR"), 3));
    // The switch to EUR and this return to 23 % both precede report 3 in the records, so its A
    // total of 2460 is 2000 plus 23 %.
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
    // No daily report follows this inspection; it stands between report 2 and the closing event.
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
    // The date follows the position, not the number: with { 1, 2, 4 } number 4 falls on 3 March.
    // More than 31 entries would run past the end of March and give invalid dates.
    for (int i = 0; i < stored.size(); ++i)
        b.daily(utc(2024, 3, i + 1, 18), stored[i], report({ 123, 0, 0, 0, 0, 0, 0 }, 1, utc(2024, 3, i + 1, 8),
                                                         utc(2024, 3, i + 1, 17)));
    return b;
}

// The hash is one byte repeated 20 times, so a different hashByte for each item keeps the items
// distinguishable.
inline testkit::FmSaleItem saleItem(quint8 kind, qint64 value, quint8 hashByte)
{
    return testkit::FmSaleItem { kind, value, QByteArray(20, char(hashByte)) };
}

// Sets only counters and sale times on a day of March 2024; the totalizers keep their defaults, as
// the amounts come from the sale items.
inline FmDaily saleCounters(quint16 receipts, quint16 voided, quint16 invoices, int day)
{
    FmDaily d;
    d.receipts = receipts;
    d.receiptsVoided = voided;
    d.invoices = invoices;
    d.startSale = utc(2024, 3, day, 8);
    d.endSale = utc(2024, 3, day, 18, 30);
    return d;
}

// Daily reports 1-3 (1-3 March, 19:00 UTC) owning items 0-1, 2 and 3-5; with
// `after` two more items that no report has closed yet.
inline FmBuilder saleReports(bool after, quint32 device = 104, quint32 layout = 1, quint64 flags = 0x3d000)
{
    FmBuilder b(device, layout, flags);
    b.fiscalization(utc(2024, 3, 1, 7), fiscalisation());
    // The last argument false keeps daily() from adding its own receipts to SALE.DAT; the items
    // are appended by hand below. Each report owns as many items as its three counters add up to:
    // 2, then 1, then 1 + 1 + 1 = 3.
    b.daily(utc(2024, 3, 1, 19), 1, saleCounters(2, 0, 0, 1), false);
    b.daily(utc(2024, 3, 2, 19), 2, saleCounters(1, 0, 0, 2), false);
    b.daily(utc(2024, 3, 3, 19), 3, saleCounters(1, 1, 1, 3), false);
    // Items must stay in this order and number six, the sum of all counters. The last three have
    // kinds 0, 1 and 2, matching report 3's one receipt, one voided receipt and one invoice.
    for (const testkit::FmSaleItem &i : { saleItem(0, 1230, 1), saleItem(0, 500, 2), saleItem(0, 777, 3),
                                          saleItem(0, 100, 4), saleItem(1, 250, 5), saleItem(2, 12345, 6) })
        b.sale(i);
    // The counters are already used up by the six items above, so these two fall after the last
    // report.
    if (after) {
        b.sale(saleItem(0, 999, 7));
        b.sale(saleItem(3, 400, 8));
    }
    return b;
}

// One event of each type 1-25 (and one of 26, which the report does not list)
// on 2 April 2024, minute = type, before daily report 1.
inline FmBuilder eachEventType()
{
    FmBuilder b(104, 1, 0x3d000);
    QByteArray key;
    for (int i = 0; i < 30; ++i)
        key.append(char(0xA0 + i));
    // The certificate is written first because the type 15 event needs its offset; the 9 given
    // here and in that event must agree.
    const quint32 keyOffset = b.certificate(9, key);
    b.fiscalization(utc(2024, 4, 2, 6), fiscalisation());
    const auto at = [](int minute) { return utc(2024, 4, 2, 7, minute); };
    testkit::FmAddress address;
    address.postalCode = "00-950";
    // At 41 characters the city alone is longer than a 40-column report line, as is the
    // 45-character text of type 6.
    address.city = "Szczebrzeszyn Wielkie Nad Wieprzem Dolnym";
    address.post = "Zamość";
    address.street = "Rynek";
    address.number = "12A";
    address.room = "3";
    // Type 1 is the fiscalisation, so the loop starts at 2 and type t lands at record position t -
    // 1. The damaged event seed relies on this, taking the inspection from position 15. Types
    // without a case get an empty body and number 0.
    for (int type = 2; type <= 26; ++type) {
        QByteArray body;
        quint16 number = 0;
        switch (type) {
        case 2: body = testkit::fmClearRamBody(1, 2); break;
        case 3: body = testkit::fmPtuBody({ 0x2200, 0x0800, 0xFFFF, 0, 0xEEEE, 0xFFFF, 0xFFFF }); break;
        case 4: body = testkit::fmByteBody(3); break;
        case 5: body = testkit::fmStringBody(QStringLiteral("EUR"), 3); break;
        case 6: body = testkit::fmStringBody(QString(45, QLatin1Char('A')), 100); break;
        case 7: body = testkit::fmAddressBody(address); break;
        case 8:
            body = testkit::fmFirmwareUpdateBody(QStringLiteral("1.02.003"),
                                                 QByteArray::fromHex("00112233445566778899aabbccddeeff").repeated(2));
            break;
        case 9: body = testkit::fmUpdateFailedBody(7); break;
        case 10: body = testkit::fmByteBody(1); break;
        case 11:
            body = testkit::fmProtMemChangeBody(4, 100);
            number = 4;
            break;
        case 13: body = testkit::fmStringBody(QStringLiteral("ftp.example.invalid"), 140); break;
        // The old time equals the event's own time, at(14), and the new one is an hour later.
        case 14: body = testkit::fmDateChangeBody(utc(2024, 4, 2, 7, 14), utc(2024, 4, 2, 8, 14)); break;
        case 15: body = testkit::fmKeyReplaceBody(keyOffset, 9); break;
        case 16: body = testkit::fmStringBody(QStringLiteral("TECH000000013"), 20); break;
        default: break;
        }
        b.event(at(type), quint8(type), body, number);
    }
    // A default FmDaily closes the day with no sales set, leaving the events as the memory's
    // content.
    b.daily(utc(2024, 4, 2, 18), 1, FmDaily());
    return b;
}

} // namespace reportrig
