/*
 * Builds journal documents in memory from fixed sample values, so the same arguments give the same
 * records on each call. Every document has its own JournalDocumentWriter, to which records are
 * appended as a code and a payload; bytes() then yields the document. recordFamilyDocuments()
 * returns fifteen small documents that spread the record codes over named groups, while the two
 * stress functions repeat a few records as often as asked. The layout number picks the payload
 * form and, in places, the values that go with it.
 */
#include "RecordFamilies.h"

#include "JournalDocumentWriter.h"
#include "JournalSaleRecords.h"
#include "JournalSummaryRecords.h"
#include "JournalTextRecords.h"

#include <array>

namespace testkit {

namespace {

// Seven slots matched by position with the taxable, vatAmount and gross lists below, so a new
// order here needs the same new order there.
const std::array<quint16, 7> kRates{0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF};

// Payload of an 'A' record. The number, time, device and cashier are fixed, so two footers of one
// layout differ only by the arguments.
QByteArray footer(int layout, quint8 kind, quint8 cancelled, const QString &nip, quint8 printFlags)
{
    sale::RecA a;
    a.kind = kind;
    a.fiscalMark = 1;
    a.cancelled = cancelled;
    a.number = 12;
    a.seconds = 758628000;
    a.deviceNumber = QStringLiteral("ABC12345678901");
    a.registerId = QStringLiteral("K001");
    a.cashier = QStringLiteral("Jan Kowalski");
    a.nip = nip;
    a.printFlags = printFlags;
    return sale::payload(a, layout);
}

// 650 * 2 = 1300 holds in every layout: layout 0 gets the quantity as 2000, the others as 2.
// Layout 0 also gets empty extra and adjustment texts. Callers change single fields of the
// returned copy before they make the payload.
sale::Reca saleLine(const QString &name, int layout)
{
    sale::Reca a;
    a.name = name;
    a.vatIndex = 1;
    a.price = 650;
    a.value = 1300;
    a.quantity = layout == 0 ? 2000 : 2;
    a.unit = QStringLiteral("szt");
    a.articleCode = QByteArray::fromHex("23456789a12340");
    a.extraText = layout == 0 ? QString() : QStringLiteral("opis");
    a.adjustmentText = layout == 0 ? QString() : QStringLiteral("5%");
    return a;
}

} // namespace

// The order is fixed: ten named groups, then five reports named after their kind.
QVector<FamilyDocument> recordFamilyDocuments(int layout)
{
    QVector<FamilyDocument> out;
    // Takes w.bytes() at the moment of the call, so it comes last in each block; a record appended
    // after it would be absent from the document.
    const auto add = [&](const char *name, const JournalDocumentWriter &w) {
        out.push_back({QString::fromLatin1(name), w.bytes()});
    };

    {
        JournalDocumentWriter w;
        w.record('A', footer(layout, 1, 0, QStringLiteral("1234567890"), 0x03));
        w.record('t', records::signature(QByteArray(256, '\x11')));
        // P1 serves every layout but 0 here, while the daily-fiscalisation document takes
        // P1Pharmacy for layout 1 and P2 above it. Layouts 0, 1 and 2 together therefore reach
        // every daily form named in this code.
        w.record('p', summary::payload(summary::RecDaily{}, layout == 0 ? summary::DailyForm::P0 : summary::DailyForm::P1));
        add("footer-buyer-signature-daily", w);
    }
    {
        JournalDocumentWriter w;
        // The empty nip and zero print flags are the counterpart of the first document, which sets
        // both.
        w.record('A', footer(layout, 2, 1, QString(), 0));
        w.record('A', footer(layout, 4, 1, QString(), 0));
        sale::RecD d;
        d.kind = 1;
        d.flag = 1;
        d.number = 77;
        d.nip = QStringLiteral("1234567890");
        w.record('D', sale::payload(d, layout));
        add("footer-cancelled-number", w);
    }
    {
        JournalDocumentWriter w;
        w.record('a', sale::payload(saleLine(QStringLiteral("Chleb żytni"), layout), layout));
        // A name of one repeated letter, 41 long in layout 0 and 80 in the others. storno is set
        // on this copy alone.
        sale::Reca storno = saleLine(QString(layout == 0 ? 41 : 80, QLatin1Char('n')), layout);
        storno.storno = 1;
        w.record('a', sale::payload(storno, layout));
        sale::RecL l;
        l.name = QStringLiteral("Herbata");
        l.vatIndex = 2;
        // 1500 with three decimals stands for 1.5.
        l.quantity = 1500;
        l.quantityDecimals = 3;
        l.extraText = QStringLiteral("liściasta");
        w.record('L', sale::payload(l));
        sale::RecJ j;
        j.name = QStringLiteral("Usługa");
        j.pkwiu = QStringLiteral("33.12");
        j.code = QStringLiteral("5901234123457");
        j.quantity = 1;
        j.vatRate = 0x2300;
        j.adjustmentKind = 1;
        j.adjustmentName = QStringLiteral("rabat");
        w.record('J', sale::payload(j));
        // j is reused: the rate changes and the code becomes empty, while the name, pkwiu and the
        // "rabat" adjustment carry over from the record before.
        j.vatRate = 0xEEEE;
        j.code.clear();
        w.record('J', sale::payload(j));
        add("sale-lines", w);
    }
    {
        JournalDocumentWriter w;
        sale::Recc c;
        c.text = QStringLiteral("Butelka");
        c.number = 3000;
        c.amount1 = 3;
        c.flag = 3;
        w.record('c', sale::payload(c, layout));
        sale::RecU u;
        u.byte0 = 1;
        u.text = QStringLiteral("studencka");
        u.vatIndex = 1;
        w.record('U', sale::payload(u));
        // text and vatIndex keep their values from the first 'U' record; only byte0 and amount47
        // change.
        u.byte0 = 0;
        u.amount47 = 3750;
        w.record('U', sale::payload(u));
        sale::RecO o;
        o.bytes = {0, 1, 1, 1};
        o.text22 = QStringLiteral("rabat");
        w.record('O', sale::payload(o));
        // The inverse of the first pattern, so each of the four bytes is written once as 0 and
        // once as 1.
        o.bytes = {1, 0, 0, 0};
        w.record('O', sale::payload(o));
        sale::RecP p;
        p.byte7 = 'C';
        w.record('P', sale::payload(p));
        sale::Recw ww;
        ww.kind = 1;
        ww.byte31 = 0x82;
        w.record('w', sale::payload(ww));
        sale::Rech h;
        h.bytes = {1, 1, 0, 1, 1};
        w.record('h', sale::payload(h));
        // Together the two 'h' records set each of the five bytes to 1 at least once; the first
        // four swap their values, the last stays 1.
        h.bytes = {0, 0, 1, 0, 1};
        w.record('h', sale::payload(h));
        sale::Recu uu;
        uu.b0 = 1;
        uu.b1 = 2;
        uu.b3 = 1;
        uu.b4 = 1;
        uu.text3 = layout == 0 ? QString() : QStringLiteral("PLU 1");
        // A number in layout 0, a letter in the others; stressReceipt() makes the same choice, so
        // the two belong together when one changes.
        uu.flag = layout == 0 ? 1 : 'B';
        w.record('u', sale::payload(uu, layout));
        sale::Recn n;
        n.kind = 1;
        n.amount1 = 100;
        n.amount2 = 200;
        w.record('n', sale::payload(n, layout));
        sale::RecVQ q;
        q.amount1 = 1000;
        q.amount3 = 5000;
        q.flag2 = 1;
        q.flag = 'A';
        // One structure serves both 'Q' and 'V'. The code goes to payload() as well as to
        // record(), and the two have to agree.
        w.record('Q', sale::payload(q, layout, 'Q'));
        q.kind = 1;
        w.record('V', sale::payload(q, layout, 'V'));
        add("adjustments", w);
    }
    {
        JournalDocumentWriter w;
        for (quint8 kind = 0; kind <= 4; ++kind) {
            sale::Recd d;
            d.kind = kind;
            // Kind 1 alone gets a negative amount, which covers the sign. d is created anew in
            // each round, so nothing carries over.
            d.amount = kind == 1 ? -1234 : 150;
            d.text = QStringLiteral("PLN");
            w.record('d', sale::payload(d, layout));
        }
        sale::Recs s;
        s.total = 4599;
        s.flag2 = 1;
        s.currency = QStringLiteral("PLN");
        w.record('s', sale::payload(s, layout));
        sale::Recv v;
        v.rates = kRates;
        // The amounts sit in the slots of their rates and agree with the tax below: 1000 * 23 /
        // 123 is 186.99, stored as 187, and 200 * 8 / 108 is 14.81, stored as 15. The 500 in the
        // fifth slot has no tax.
        v.taxable = {1000, 200, 0, 0, 500, 0, 0};
        v.vatAmount = {187, 15, 0, 0, 0, 0, 0};
        w.record('v', sale::payload(v));
        sale::Recj j;
        j.kind = 2;
        j.amount = 1000;
        j.name = QStringLiteral("Visa");
        j.currency = QStringLiteral("EUR");
        j.secondAmount = 500;
        w.record('j', sale::payload(j, layout));
        sale::Reck k;
        k.kind = 1;
        k.amount = 100;
        k.name = QStringLiteral("EUR");
        w.record('k', sale::payload(k, layout));
        sale::Recx x;
        // The three figures agree: 1000 * 43210 / 10000 = 4321. The 'y' record repeats them, so a
        // change here needs the same change there.
        x.foreignAmount = 1000;
        x.rate = 43210;
        x.baseAmount = 4321;
        x.code = QStringLiteral("EUR");
        x.name = QStringLiteral("Euro");
        x.baseCurrency = QStringLiteral("PLN");
        w.record('x', sale::payload(x, layout));
        sale::Recy y;
        y.baseAmount = 4321;
        y.foreignAmount = 1000;
        y.rate = 43210;
        y.code = QStringLiteral("EUR");
        y.baseCurrency = QStringLiteral("PLN");
        w.record('y', sale::payload(y, layout));
        sale::Recr r;
        r.kind = 1;
        r.amount1 = 43210;
        r.currency = QStringLiteral("EUR");
        r.currency2 = QStringLiteral("PLN");
        r.amountEx19 = 1000;
        w.record('r', sale::payload(r));
        add("totals-payments-currencies", w);
    }
    {
        JournalDocumentWriter w;
        w.record('f', records::setHeader(QStringLiteral("Zestaw obiadowy"), QStringLiteral("Z1")));
        sale::Rec8Dg g;
        g.byte0 = 1;
        g.amount = 1500;
        w.record('g', sale::payload(g));
        for (quint8 e = 1; e <= 7; ++e)
            w.record('e', records::byteMark(e));
        w.record('q', records::cardNumber(QStringLiteral("1234 5678")));
        // Two separators follow each other directly, and the second free line below is empty; both
        // are edge cases of their record.
        w.record('S', records::separator());
        w.record('S', records::separator());
        w.record(0xB5, records::number32(1));
        w.record('F', records::freeLine(QStringLiteral("Wolny tekst")));
        w.record('F', records::freeLine(QString()));
        w.record('G', records::taxNumber(QStringLiteral("1234567890")));
        add("sets-marks-separators", w);
    }
    {
        JournalDocumentWriter w;
        w.record(0x0A, summary::line(QStringLiteral("bilety")));
        sale::RecM m;
        m.text1 = QStringLiteral("Warszawa - Kraków");
        m.text2 = QStringLiteral("Ważny 2h");
        m.byte121 = 0x11;
        w.record('M', sale::payload(m));
        // Only kind and text1 change; text2 and byte121 are still those of the first 'M' record,
        // so a second text stands here without a first.
        m.kind = 5;
        m.text1.clear();
        w.record('M', sale::payload(m));
        for (quint8 kind = 1; kind <= 3; ++kind) {
            sale::RecN n;
            n.byte0 = kind;
            n.byte1 = 0x01;
            n.amount = 1250;
            w.record('N', sale::payload(n));
        }
        for (quint8 id : {quint8(0), quint8(24), quint8(41), quint8(42)}) {
            sale::RecX x;
            x.kind = id;
            x.text = QStringLiteral("&bTekst&b dodatkowy");
            w.record('X', sale::payload(x));
        }
        // Two list entries but three lines, as the second entry holds a line break.
        w.record('l', records::textBlock({QStringLiteral("pierwsza"), QStringLiteral("druga\ntrzecia")}, layout));
        sale::RecY y;
        y.text = QStringLiteral("00012345");
        w.record('Y', sale::payload(y));
        add("tickets-extra-lines", w);
    }
    {
        JournalDocumentWriter w;
        sale::RecB4 b4;
        b4.text = QStringLiteral("FV 12/2024");
        b4.kind = 1;
        w.record(0xB4, sale::payload(b4));
        sale::RecB3 b3;
        b3.text = QStringLiteral("FV 12/2024");
        w.record(0xB3, sale::payload(b3));
        sale::RecB1 b1;
        b1.name = QStringLiteral("Firma");
        b1.address = QStringLiteral("ul. Krótka 2");
        b1.nip = QStringLiteral("7251801126");
        w.record(0xB1, sale::payload(b1));
        // These codes share a structure with the next loop but set no text and pass 0 where that
        // loop passes 256. 0xA5 and 0xA7 use structures of their own and so stand apart from both
        // loops.
        for (quint16 code : {0xA1, 0xA2, 0xA3, 0xA9}) {
            sale::RecAx a;
            a.byte0 = 0x11;
            a.byte1 = 1;
            w.record(code, sale::payload(a, 0));
        }
        for (quint16 code : {0xA4, 0xA6, 0xA8, 0xAA}) {
            sale::RecAx a;
            a.byte1 = 1;
            // Seventeen one-letter lines, a to q: many lines in only 33 characters.
            a.text = QStringLiteral("a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn\no\np\nq");
            w.record(code, sale::payload(a, 256));
        }
        sale::RecA5 a5;
        a5.byte1 = 1;
        a5.authority = QStringLiteral("Urząd");
        a5.debtor = QStringLiteral("Dłużnik");
        w.record(0xA5, sale::payload(a5));
        sale::RecA7 a7;
        a7.byte1 = 1;
        a7.number2 = 758628000;
        a7.text = QStringLiteral("12345");
        w.record(0xA7, sale::payload(a7));
        sale::RecB2 b2;
        b2.rates = kRates;
        // The slots add up to the total: 123456789012 + 1080 + 500 = 123456790592. The first slot
        // and the total exceed 32 bits, so an amount cut to that size would come out different.
        b2.gross = {123456789012, 1080, 0, 0, 500, 0, 0};
        b2.total = 123456790592;
        b2.currency = QStringLiteral("PLN");
        w.record(0xB2, sale::payload(b2));
        add("invoice-blocks", w);
    }
    {
        JournalDocumentWriter w;
        // The code is given twice, to record() and to route(), and has to be the same in both.
        w.record(0xE0, records::route(0xE0, QStringLiteral("Warszawa Centralna")));
        w.record(0xE3, records::route(0xE3, QStringLiteral("&bKraków&b &q")));
        w.record(0xE4, records::port(QStringLiteral("Gdańsk"), QStringLiteral("nabrzeże 3")));
        w.record(0xE5, records::port(QStringLiteral("Hel"), QString()));
        for (quint32 op = 0; op <= 2; ++op)
            w.record(0x8F, records::number32(op));
        add("routes-ports-certificates", w);
    }
    {
        JournalDocumentWriter w;
        summary::RecDaily daily;
        daily.number = 412;
        daily.vat = kRates;
        daily.flag = 1;
        w.record('p', summary::payload(daily, layout == 0   ? summary::DailyForm::P0
                                              : layout == 1 ? summary::DailyForm::P1Pharmacy
                                                            : summary::DailyForm::P2));
        w.record('B', summary::payload(daily, summary::DailyForm::B));
        summary::RecFiscalization f;
        f.name = QStringLiteral("Sklep");
        f.vat = kRates;
        // 40 characters lie between 11 and 64, the two values the calls below pass by layout.
        f.technicianData = QString(40, QLatin1Char('d'));
        w.record('o', summary::payload(f, layout == 2 ? 64 : 11, summary::FiscalizationCode::O));
        w.record(0xD1, summary::payload(f, layout == 2 ? 64 : 11, summary::FiscalizationCode::D1));
        w.record('A', footer(layout, 5, 0, QString(), 0));
        add("daily-fiscalisation", w);
    }
    // One document per kind, with a few values that depend on it. The key reference is non-zero
    // only for kind 3, the send setting is the largest 32-bit value for kind 4 and the kind itself
    // otherwise, and kind & 1 gives 1 for 3, 5 and 7 but 0 for 4 and 8.
    for (qint8 kind : {qint8(3), qint8(4), qint8(5), qint8(7), qint8(8)}) {
        JournalDocumentWriter w;
        w.record(0x80, summary::event(kind, 758628000, 7));
        w.record(0x81, records::vatRates(kRates));
        w.record(0x82, records::dateChange(758628000, 758631600));
        w.record(0x83, records::fixedText(QStringLiteral("EUR"), 3));
        w.record(0x84, records::fixedText(QStringLiteral("https://repo.test.invalid/api"), 100));
        w.record(0x85, records::program(QStringLiteral("FW-TEST 1.2.3"), QByteArray(32, '\x01')));
        w.record(0x86, records::byteMark(1));
        w.record(0x87, records::number32(2));
        w.record(0x88, records::fixedText(QStringLiteral("SRV-0042"), 20));
        w.record(0x89, records::fixedText(QStringLiteral("https://fw.test"), 140));
        w.record(0x8A, summary::keyReference(kind == 3 ? 0x1A2B : 0, quint8(kind & 1)));
        w.record(0x8B, records::address({QStringLiteral("00-001"), QStringLiteral("Warszawa")}));
        w.record(0x8C, records::sendSettings(QStringLiteral("CMD1"), kind == 4 ? 0xFFFFFFFFu : quint32(kind), 1, 0x11));
        sale::Rec8Dg qr;
        qr.byte0 = quint8(kind & 1);
        qr.amount = 10000;
        w.record(0x8D, sale::payload(qr));
        w.record(0x8E, summary::publicKey(QByteArray::fromHex("3082010a0282010100c3a1")));
        w.record(0x0A, summary::line(QStringLiteral("nie rysowany")));
        out.push_back({QStringLiteral("fiscal-report-%1").arg(kind), w.bytes()});
    }
    return out;
}

QByteArray stressReceipt(int lines, int layout)
{
    JournalDocumentWriter w;
    w.record('A', footer(layout, 1, 0, QString(), 0));
    for (int i = 0; i < lines; ++i) {
        // One printed line per sale line and one per discount: 5 000 of each
        // stay below the renderer's output bound.
        sale::Reca line = saleLine(QStringLiteral("Towar %1").arg(i), layout);
        // Clears what saleLine() fills in for layouts other than 0, so these texts cannot add to
        // the printed lines counted above.
        line.extraText.clear();
        line.adjustmentText.clear();
        line.articleCode = QByteArray(7, '\xFF');
        w.record('a', sale::payload(line, layout));
        sale::Recu u;
        u.b0 = 1;
        u.amountA = 50;
        u.text = QStringLiteral("rabat");
        u.flag = layout == 0 ? 1 : 'B';
        w.record('u', sale::payload(u, layout));
    }
    sale::Recv v;
    v.rates = kRates;
    // Each sale of 1300 less its discount of 50 leaves 1250, and 1250 * 23 / 123 rounds to 234;
    // 5000 lines give 6250000 and 1170000. The cast comes before the multiplication, which could
    // otherwise overflow an int.
    v.taxable = {qint64(lines) * 1250, 0, 0, 0, 0, 0, 0};
    v.vatAmount = {qint64(lines) * 234, 0, 0, 0, 0, 0, 0};
    w.record('v', sale::payload(v));
    return w.bytes();
}

QByteArray stressTickets(int tickets)
{
    JournalDocumentWriter w;
    w.record(0x0A, summary::line(QStringLiteral("bilety")));
    for (int i = 0; i < tickets; ++i) {
        sale::RecM m;
        // Four kinds against three texts give twelve different tickets; ticket 12 is the same as
        // ticket 0, since 12 % 4 and 12 % 3 are both 0.
        m.kind = quint8(i % 4);
        m.text1 = QStringLiteral("Strefa %1").arg(i % 3);
        w.record('M', sale::payload(m));
    }
    return w.bytes();
}

} // namespace testkit
