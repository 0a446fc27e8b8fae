/*
 * Builds small journal documents record by record, each paired with the summary a reader has to
 * get from it. canonicalDocument() checks its arguments and picks a builder by type; the builder
 * appends records to a writer, takes the bytes and fills in the expected fields. Fields it does
 * not set keep their defaults, and those defaults are part of the expectation: -1 for a number or
 * total, empty for a text. The dates are shared constants that hold the stored seconds and the
 * local text together. Header and trailer numbers differ within a document, so a reader that takes
 * the wrong one gives a visibly wrong result.
 */
#include "CanonicalDocuments.h"

#include "FiscalTime.h"
#include "JournalDocumentWriter.h"
#include "JournalPayload.h"
#include "JournalSaleRecords.h"
#include "JournalSummaryRecords.h"

#include <QDateTime>

namespace testkit {

namespace {

// The time is built as UTC, so the stored seconds do not depend on the time zone of the machine
// that runs the tests.
quint32 utcSeconds(int year, int month, int day, int hour, int minute, int second)
{
    return quint32(secondsSince2000(QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC)));
}

// A date the reader must show as the local text; the text is written by hand
// for Poland (UTC+1 in winter, UTC+2 in summer).
struct Dated
{
    // The stored value and its text are separate inputs: nothing here checks that they agree, so a
    // change to one needs the other worked out again by hand.
    quint32 seconds;
    const char *localText;
};

// Summer and winter times, one per document.
const Dated kFiscalizationDate { utcSeconds(2024, 3, 31, 1, 0, 0), "2024-03-31 03:00:00" }; // first summer second
// 22:59:59 UTC plus one hour is the last second of the year in Poland; adding two hours by mistake
// would move it into 2024.
const Dated kEventDate { utcSeconds(2023, 12, 31, 22, 59, 59), "2023-12-31 23:59:59" };
// This and the certificate date are two seconds apart in UTC, yet the local clock goes back from
// 02:59:59 to 02:00:01 between them.
const Dated kKeyDate { utcSeconds(2024, 10, 27, 0, 59, 59), "2024-10-27 02:59:59" }; // last summer second
// The repeated hour after summer time; the transition second itself is left
// out, as the fiscal time stamp still counts it as summer time.
const Dated kCertificateDate { utcSeconds(2024, 10, 27, 1, 0, 1), "2024-10-27 02:00:01" };
// Plain summer time: 21:05:30 plus two hours, still the same day.
const Dated kDailyDate { utcSeconds(2024, 7, 15, 21, 5, 30), "2024-07-15 23:05:30" };
// Plain winter time: 08:15:00 plus one hour.
const Dated kInvoiceDate { utcSeconds(2025, 1, 20, 8, 15, 0), "2025-01-20 09:15:00" };
// Two hours on from 22:30:05 the local date is already in the next day and month, so a reader that
// shifts only the time fails.
const Dated kReceiptDate { utcSeconds(2024, 8, 31, 22, 30, 5), "2024-09-01 00:30:05" };
// One hour on from 23:00:00 is exactly local midnight, and as 2025 is not a leap year the date
// becomes 1 March.
const Dated kNonFiscalDate { utcSeconds(2025, 2, 28, 23, 0, 0), "2025-03-01 00:00:00" };
const Dated kKind4Date { utcSeconds(2024, 6, 1, 10, 0, 1), "2024-06-01 12:00:01" };

// Sets the text and the seconds together, since a dated summary needs both. Builders of undated
// documents do not call it, which leaves the text empty and the seconds 0.
void setDate(ExpectedSummary &e, const Dated &d)
{
    e.date = QString::fromLatin1(d.localText);
    e.dateSeconds = d.seconds;
}

// The rates are BCD hundredths of a percent: 0x2300 is 23.00 % and 0x0800 is 8.00 %. The position
// in the array is the VAT index that receipt lines and the amount arrays use, so reordering the
// entries would break the receipt amounts.
std::array<quint16, 7> standardRates()
{
    return { 0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF };
}

// Appends one printed text line and returns the same writer, so calls can be chained.
JournalDocumentWriter &line(JournalDocumentWriter &w, const QString &text)
{
    return w.record(0x0A, summary::line(text));
}

// Builds the record that opens the sale-type documents. Which expected field the number ends up in
// depends on the kind: receipts and invoices expect it as the fiscal number, while the daily
// report and the headed documents do not expect it at all.
sale::RecA header(quint8 kind, const Dated &date, quint32 number, const QString &cashier)
{
    sale::RecA a;
    a.kind = kind;
    // Of the kinds used here, only receipts (1) and invoices (2) carry the mark; 0, 3 and 4 leave
    // it 0.
    a.fiscalMark = (kind == 1 || kind == 2) ? 1 : 0;
    a.number = number;
    a.seconds = date.seconds;
    a.deviceNumber = QStringLiteral("ABC12345678");
    a.registerId = QStringLiteral("K1");
    a.cashier = cashier;
    return a;
}

// Builds the closing record, whose number is the one expected as the document number. A receipt is
// built without it, so its expected number stays -1.
sale::RecD trailer(quint8 kind, const Dated &date, quint32 number)
{
    sale::RecD d;
    d.kind = kind;
    d.seconds = date.seconds;
    d.number = number;
    return d;
}

// The type and the date are all that is expected here. The record also holds a tax number, but the
// expected nip stays empty, so a reader must not copy it into the summary.
CanonicalDocument fiscalization(int layout, int variant)
{
    CanonicalDocument doc;
    JournalDocumentWriter w;
    w.record(0x80, summary::event(1, kFiscalizationDate.seconds, 0));
    summary::RecFiscalization f;
    f.name = QStringLiteral("Sklep Spożywczy \"Pod Lipą\"");
    f.seconds = kFiscalizationDate.seconds;
    f.vat = standardRates();
    f.workMode = 2;
    f.inventoryNo = QStringLiteral("BAA 12345678");
    f.serialNo = QStringLiteral("ABC12345678");
    f.counterMode = 1;
    f.currency = QStringLiteral("PLN");
    f.nip = QStringLiteral("5252344078");
    f.textAt87 = QStringLiteral("v3.14.2");
    f.taxOffice = QStringLiteral("1435");
    f.serviceNip = QStringLiteral("7792433421");
    f.technicianId = QStringLiteral("SRV-0042");
    f.technicianData = QStringLiteral("Jan Żółkiewski, Kraków");
    f.usageType = 2;
    f.ownershipType = 3;
    // The serial number has exactly 11 characters, so it fills the short field completely; layout
    // 2 leaves 53 of its 64 bytes over.
    const int serialWidth = layout == 2 ? 64 : 11;
    if (variant == 0)
        w.record('o', summary::payload(f, serialWidth, summary::FiscalizationCode::O));
    else
        w.record(0xD1, summary::payload(f, serialWidth, summary::FiscalizationCode::D1));
    // The JSON is split inside a key, as devices split it at any byte.
    w.record(0xC2, summary::chainPiece(0, QByteArrayLiteral("{\"JPK\":{\"content\":[{\"rapFisk\":{\"sum")));
    // Joined in order, the pieces give the key "sumaZm" and a complete JSON text; neither piece
    // can be parsed alone.
    w.record(0xC2, summary::chainPiece(1, QByteArrayLiteral("aZm\":\"9F86D081884C7D65\"}}]}}")));
    doc.bytes = w.bytes();
    doc.expected.type = 1;
    setDate(doc.expected, kFiscalizationDate);
    return doc;
}

// The event number itself is the expected type. The text line has no system number in it, so the
// expected sysnum stays empty.
CanonicalDocument event(qint8 number, const Dated &date)
{
    CanonicalDocument doc;
    JournalDocumentWriter w;
    w.record(0x80, summary::event(number, date.seconds, 0x0102));
    line(w, QStringLiteral("ZDARZENIE"));
    doc.bytes = w.bytes();
    doc.expected.type = number;
    setDate(doc.expected, date);
    return doc;
}

// The two key records after the event leave the type at the event's own 15, unlike the record that
// follows the event in certificateExchange().
CanonicalDocument keyReplacement()
{
    CanonicalDocument doc;
    JournalDocumentWriter w;
    w.record(0x80, summary::event(15, kKeyDate.seconds, 0));
    w.record(0x8A, summary::keyReference(0x1234, 2));
    w.record(0x8E, summary::publicKey(QByteArray::fromHex("3082010a0282010100c3a1")));
    doc.bytes = w.bytes();
    doc.expected.type = 15;
    setDate(doc.expected, kKeyDate);
    return doc;
}

// The short event form is given no time, so this covers a reader that must report no date instead
// of the start of the year 2000.
CanonicalDocument undatedEvent()
{
    CanonicalDocument doc;
    JournalDocumentWriter w;
    w.record(0x80, summary::eventShort(103));
    line(w, QStringLiteral("Zdarzenie bez daty"));
    doc.bytes = w.bytes();
    doc.expected.type = 103;
    return doc;
}

CanonicalDocument certificateExchange()
{
    CanonicalDocument doc;
    JournalDocumentWriter w;
    w.record(0x80, summary::event(16, kCertificateDate.seconds, 0));
    w.record(0x8F, summary::certificateExchange(7));
    doc.bytes = w.bytes();
    // The event says 16, but the expected type is 143, which is 0x8F, the tag of the second
    // record. The date still comes from the event, the only record here that is given one.
    doc.expected.type = 143;
    setDate(doc.expected, kCertificateDate);
    return doc;
}

// Three numbers compete here: 99 in the header, 412 in the report record and 1187 in the trailer.
// The fiscal number must be 412 and the document number 1187; 99 must not show up.
CanonicalDocument dailyReport(int layout)
{
    CanonicalDocument doc;
    JournalDocumentWriter w;
    const QString cashier = QStringLiteral("Kierownik");
    w.record('A', sale::payload(header(3, kDailyDate, 99, cashier), layout));
    summary::RecDaily p;
    p.number = 412;
    p.seconds = kDailyDate.seconds;
    p.currency = QStringLiteral("PLN");
    p.vat = standardRates();
    p.totalizers = { 123000, 54000, 1050, 0, 700, 0, 0 };
    p.receipts = 57;
    p.changes = 3;
    p.lastNonfiscalNo = 1186;
    // Sales run from ten hours to one minute before the report, so neither limit equals the
    // document date and a mix-up shows.
    p.startSale = kDailyDate.seconds - 36000;
    p.endSale = kDailyDate.seconds - 60;
    // The canonical devices carry no flag bits: bit 0x8000 is clear, so a
    // layout 1 or 2 record holds the pharmacy block.
    w.record('p', summary::payload(p, layout == 0 ? summary::DailyForm::P0 : summary::DailyForm::P1Pharmacy));
    w.record('D', sale::payload(trailer(3, kDailyDate, 1187), layout));
    doc.bytes = w.bytes();
    doc.expected.type = 256;
    doc.expected.number = 1187;
    doc.expected.fiscalNumber = 412;
    doc.expected.cashier = cashier;
    setDate(doc.expected, kDailyDate);
    return doc;
}

CanonicalDocument invoice(int layout)
{
    CanonicalDocument doc;
    JournalDocumentWriter w;
    sale::RecA a = header(2, kInvoiceDate, 73, QStringLiteral("Zofia Wiśniewska"));
    // A decoy: the buyer record below has another tax number, and that one is expected.
    a.nip = QStringLiteral("PL 1234563218");
    w.record('A', sale::payload(a, layout));
    sale::RecB1 buyer;
    buyer.name = QStringLiteral("Przedsiębiorstwo Łódź Sp. z o.o.");
    buyer.address = QStringLiteral("ul. Piotrkowska 1, 90-001 Łódź");
    buyer.nip = QStringLiteral("7251801126");
    w.record(0xB1, sale::payload(buyer));
    sale::RecB2 vatSummary;
    vatSummary.number = 73;
    vatSummary.rates = standardRates();
    // The whole amount stands in the first rate's slot, so the slots add up to the total of
    // 12345.67.
    vatSummary.gross = { 1234567, 0, 0, 0, 0, 0, 0 };
    vatSummary.total = 1234567;
    vatSummary.currency = QStringLiteral("PLN");
    w.record(0xB2, sale::payload(vatSummary));
    w.record('D', sale::payload(trailer(2, kInvoiceDate, 2045), layout));
    doc.bytes = w.bytes();
    doc.expected.type = 257;
    doc.expected.number = 2045;
    doc.expected.fiscalNumber = 73;
    doc.expected.hasTotal = true;
    doc.expected.total = 1234567;
    doc.expected.nip = buyer.nip;
    doc.expected.cashier = a.cashier;
    setDate(doc.expected, kInvoiceDate);
    return doc;
}

// Variant 0 is a receipt with two 'a' lines at 8 %, variant 1 a cancelled one with a single 'J'
// line at 23 %. The payment, the total and the VAT record must agree with the lines, so a changed
// price has to be carried through all of them and into the expected total.
CanonicalDocument receipt(int layout, int variant)
{
    CanonicalDocument doc;
    JournalDocumentWriter w;
    sale::RecA a = header(1, kReceiptDate, 5821, QStringLiteral("Anna Kowalska"));
    a.nip = QStringLiteral("5260250274");
    a.cancelled = variant == 1 ? 1 : 0;
    w.record('A', sale::payload(a, layout));
    if (variant == 0) {
        sale::Reca item;
        item.name = QStringLiteral("Chleb żytni");
        item.vatIndex = 1;
        item.price = 650;
        item.value = 1300;
        // Layout 0 counts in thousandths, the others in whole units: 2 pieces are stored as 2000
        // or 2, and the value is 2 * 650 = 1300 either way.
        item.quantity = layout == 0 ? 2000 : 2;
        item.unit = QStringLiteral("szt");
        item.articleCode = QByteArray(7, '\0');
        w.record('a', sale::payload(item, layout));
        // The same record is reused, so unit, VAT index and article code carry over from the first
        // line.
        item.name = QStringLiteral("Masło");
        item.price = 3299;
        item.value = 3299;
        item.quantity = layout == 0 ? 1000 : 1;
        w.record('a', sale::payload(item, layout));
    } else {
        sale::RecJ item;
        item.number = 1;
        item.name = QStringLiteral("Kawa ziarnista 1 kg");
        item.price = 5999;
        item.value = 5999;
        item.quantity = 1;
        item.unit = QStringLiteral("szt");
        item.vatIndex = 0;
        item.vatRate = 0x2300;
        item.gross = 5999;
        // Net and VAT add up to the gross: 4877 + 1122 = 5999, where 5999 * 23 / 123 = 1121.76
        // rounds to 1122.
        item.net = 4877;
        item.vatAmount = 1122;
        w.record('J', sale::payload(item));
    }
    // Variant 0 is 1300 + 3299 = 4599.
    const qint64 total = variant == 0 ? 4599 : 5999;
    sale::Recj cash;
    cash.kind = 0;
    cash.amount = total;
    cash.name = QStringLiteral("Gotówka");
    cash.currency = QStringLiteral("PLN");
    w.record('j', sale::payload(cash, layout));
    sale::Recs s;
    s.total = total;
    s.currency = QStringLiteral("PLN");
    w.record('s', sale::payload(s, layout));
    sale::Recv v;
    v.rates = standardRates();
    // The slot has to match the vatIndex of the lines above: 1 for the 8 % variant, 0 for the 23 %
    // one. In the first, 4599 * 8 / 108 = 340.67 rounds to 341.
    v.taxable[variant == 0 ? 1 : 0] = total;
    v.vatAmount[variant == 0 ? 1 : 0] = variant == 0 ? 341 : 1122;
    v.currency = QStringLiteral("PLN");
    w.record('v', sale::payload(v));
    sale::RecX x;
    x.kind = 0;
    x.text = variant == 0 ? QStringLiteral("TX-2024-000123") : QStringLiteral("TX-2024-000124");
    w.record('X', sale::payload(x));
    // In variant 1 the reader has to find the number behind an escape character, '!' and spaces.
    // The number is expected as text, so its leading zeros must survive.
    line(w, variant == 0 ? QStringLiteral("Nr sys. 000123456") : QStringLiteral("\x1B!  Nr sys. 000123457"));
    doc.bytes = w.bytes();
    doc.expected.type = 258;
    doc.expected.fiscalNumber = 5821;
    doc.expected.hasTotal = true;
    doc.expected.total = total;
    doc.expected.cancelled = variant == 1;
    doc.expected.nip = a.nip;
    doc.expected.cashier = a.cashier;
    doc.expected.sysnum = variant == 0 ? QStringLiteral("000123456") : QStringLiteral("000123457");
    doc.expected.transactno = x.text;
    setDate(doc.expected, kReceiptDate);
    return doc;
}

// Shared by kinds 0 and 4, which differ only in kind, type, date and number. The header's number
// 11 is expected nowhere, so fiscalNumber stays -1.
CanonicalDocument headed(quint8 kind, int type, const Dated &date, quint32 number, int layout)
{
    CanonicalDocument doc;
    JournalDocumentWriter w;
    const QString cashier = QStringLiteral("Piotr Nowak");
    w.record('A', sale::payload(header(kind, date, 11, cashier), layout));
    line(w, QStringLiteral("WYDRUK NIEFISKALNY"));
    line(w, QStringLiteral("Nr sys. 42")); // not a sale document, yet the walk reads it
    w.record('D', sale::payload(trailer(kind, date, number), layout));
    doc.bytes = w.bytes();
    doc.expected.type = type;
    doc.expected.number = int(number);
    doc.expected.cashier = cashier;
    doc.expected.sysnum = QStringLiteral("42");
    setDate(doc.expected, date);
    return doc;
}

CanonicalDocument freeText()
{
    CanonicalDocument doc;
    // The temporary writer lives until the end of this statement, so its bytes are taken in time.
    doc.bytes = JournalDocumentWriter().record('H', summary::freeText(QStringLiteral("Tekst swobodny\nDruga linia"))).bytes();
    doc.expected.type = 261;
    return doc;
}

// Both record kinds have to give the same type, with no date or number.
CanonicalDocument graphicsOnly(int variant)
{
    CanonicalDocument doc;
    JournalDocumentWriter w;
    if (variant == 0)
        w.record('I', summary::image(1, 8, 2, 0, QByteArray::fromHex("ff00ff00ff00ff00")));
    else
        w.record('Z', summary::graphics(QByteArray::fromHex("0102030405")));
    doc.bytes = w.bytes();
    doc.expected.type = 262;
    return doc;
}

// The expected summary is left untouched: neither a plain text line nor an 0xE0 record may set
// anything, not even the type.
CanonicalDocument nothingSet()
{
    CanonicalDocument doc;
    JournalDocumentWriter w;
    line(w, QStringLiteral("Linia bez nagłówka"));
    w.record(0xE0, JournalPayload().text1250(QStringLiteral("opis"), 20));
    doc.bytes = w.bytes();
    return doc;
}

} // namespace

// This list decides what canonicalDocument() accepts. A type added here without a case in the
// switch there would silently get the graphics document.
QVector<int> canonicalDocumentTypes()
{
    return { 0, 1, 5, 15, 103, 143, 256, 257, 258, 259, 260, 261, 262 };
}

int canonicalDocumentVariants(int type)
{
    return (type == 1 || type == 258 || type == 262) ? 2 : 1;
}

CanonicalDocument canonicalDocument(int type, int layout, int variant)
{
    // The layout is checked for every type, even for those whose builder takes no layout. qFatal
    // ends the process, so no caller sees a half-built document.
    if (layout < 0 || layout > 2)
        qFatal("testkit: no canonical documents for journal layout %d", layout);
    if (!canonicalDocumentTypes().contains(type) || variant < 0 || variant >= canonicalDocumentVariants(type))
        qFatal("testkit: no canonical document of type %d, variant %d", type, variant);
    switch (type) {
    case 0:
        return nothingSet();
    case 1:
        return fiscalization(layout, variant);
    case 5:
        return event(5, kEventDate);
    case 15:
        return keyReplacement();
    case 103:
        return undatedEvent();
    case 143:
        return certificateExchange();
    case 256:
        return dailyReport(layout);
    case 257:
        return invoice(layout);
    case 258:
        return receipt(layout, variant);
    case 259:
        return headed(0, 259, kNonFiscalDate, 3301, layout);
    case 260:
        return headed(4, 260, kKind4Date, 3302, layout);
    case 261:
        return freeText();
    // Only 262 can get here, because the check above has refused every type outside the list.
    default:
        return graphicsOnly(variant);
    }
}

} // namespace testkit
