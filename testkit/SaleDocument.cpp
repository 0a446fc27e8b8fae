/*
 * Turns a SaleDocumentSpec into document bytes: typed record structs are filled, made into
 * payloads and appended to one JournalDocumentWriter. The call order is the record order: header
 * 'A', sale lines, 's', 'v', 0xB2, payments 'j', then the buyer's 0xB1. A default spec therefore
 * yields just 'A', 's' and 'v'. saleDocument copies amounts without comparing them, so a total may
 * disagree with its lines.
 */
#include "SaleDocument.h"

#include "FiscalTime.h"
#include "JournalDocumentWriter.h"
#include "JournalSaleRecords.h"

namespace testkit {

namespace {

// A type without a case, 259 among them, falls back to kind 0 instead of failing.
quint8 headerKind(int type)
{
    switch (type) {
    case 256:
        return 3;
    case 257:
        return 2;
    case 258:
        return 1;
    case 260:
        return 4;
    default:
        return 0;
    }
}

} // namespace

QByteArray saleDocument(const SaleDocumentSpec &spec)
{
    JournalDocumentWriter writer;
    sale::RecA header;
    header.kind = headerKind(spec.type);
    header.fiscalMark = (spec.type == 257 || spec.type == 258) ? 1 : 0;
    header.cancelled = spec.cancelled ? 1 : 0;
    header.number = spec.number;
    // Converting to UTC first makes the stored number depend on the instant, not on the zone the
    // QDateTime carries.
    header.seconds = spec.date.isValid() ? quint32(secondsSince2000(spec.date.toUTC())) : 0;
    header.deviceNumber = QStringLiteral("TST00000000001");
    header.registerId = QStringLiteral("K1");
    header.cashier = spec.cashier;
    header.nip = spec.nip;
    writer.record('A', sale::payload(header, spec.layout));

    for (const SaleLine &line : spec.lines) {
        if (line.record == 'J') {
            // A 'J' line drops storno, and its payload takes no layout, so spec.layout has no
            // effect on it. Any record value other than 'J' is written as 'a'.
            sale::RecJ j;
            j.name = line.name;
            j.price = line.price;
            j.value = line.value;
            j.quantity = line.quantity;
            j.quantityDecimals = line.quantityDecimals;
            j.unit = line.unit;
            j.vatIndex = line.vatIndex;
            writer.record('J', sale::payload(j));
        } else {
            sale::Reca a;
            a.storno = line.storno;
            a.name = line.name;
            a.vatIndex = line.vatIndex;
            a.price = line.price;
            a.value = line.value;
            a.quantity = line.quantity;
            a.quantityDecimals = line.quantityDecimals;
            a.unit = line.unit;
            // Only layout 0 gets these seven zero bytes; other layouts keep the struct's default
            // article code.
            if (spec.layout == 0)
                a.articleCode = QByteArray(7, '\0');
            writer.record('a', sale::payload(a, spec.layout));
        }
    }

    if (spec.totalRecord == TotalRecord::S) {
        sale::Recs s;
        s.total = spec.total;
        s.currency = QStringLiteral("PLN");
        writer.record('s', sale::payload(s, spec.layout));
    }
    if (spec.vatSummary) {
        sale::Recv v;
        v.rates = spec.rates;
        v.currency = QStringLiteral("PLN");
        writer.record('v', sale::payload(v));
    }
    // The total goes into either 's' or 0xB2, or nowhere with TotalRecord::None. The rates are
    // repeated here even when vatSummary is false, since that flag governs only 'v'.
    if (spec.totalRecord == TotalRecord::B2) {
        sale::RecB2 b2;
        b2.number = spec.number;
        b2.rates = spec.rates;
        b2.total = spec.total;
        b2.currency = QStringLiteral("PLN");
        writer.record(0xB2, sale::payload(b2));
    }
    for (const SalePayment &payment : spec.payments) {
        sale::Recj j;
        j.kind = payment.code;
        j.amount = payment.amount;
        j.name = payment.name;
        j.currency = QStringLiteral("PLN");
        writer.record('j', sale::payload(j, spec.layout));
    }
    if (!spec.buyerNip.isEmpty()) {
        sale::RecB1 buyer;
        buyer.name = QStringLiteral("Nabywca");
        buyer.nip = spec.buyerNip;
        writer.record(0xB1, sale::payload(buyer));
    }
    return writer.bytes();
}

QByteArray textDocument(const QString &text)
{
    JournalDocumentWriter writer;
    // Latin-1 has no room for letters such as 'ł', so pass only text that survives the conversion.
    writer.record('H', text.toLatin1());
    return writer.bytes();
}

} // namespace testkit
