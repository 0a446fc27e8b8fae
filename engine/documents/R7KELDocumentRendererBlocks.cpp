// Tickets, extra lines and system numbers, the blocks of an invoice, routes
// and ports, certificate marks, and the daily and fiscalisation reports a
// document may carry.
//
// Field roles as printed, against the members of the journal store's result
// structures:
//
//   record            role                                  member
//   'M'               kind / first text / second text       kind / textAt1 / textAt81
//                     first / second attributes             byteAt121 / byteAt122
//   'N'               kind / attributes / amount / plural   byteAt0 / byteAt1 / amount / byteAt2
//   'X'               line identifier / text                kind / text
//   'Y'               system number                         text
//   0xA1-0xA3, 0xA9   print mark / attributes               byteAt1 / byteAt0 (get0xAx, no text)
//   0xA4, 0xA6, 0xA8, 0xAA  text / print mark               text (get0xAx, 256) / byteAt1
//   0xA5              authority / debtor / print mark       authority / debtor / byteAt1
//   0xA7              mileage / date / hours / print mark   text / numberAt2 / numberAt28 / byteAt1
//   0xB1              name / address / tax number           name / address / nip
//   0xB2              gross / rates / total / currency      gross / rates / total / currency
//   0xB3              number text                           text
//   0xB4              number text / ORYGINAŁ mark           text / kind
//   0xE4, 0xE5        port / extra text                     port / text
//   'B', 'p'          daily record / number / rates         daily / number / vat
//                     mark / currency                       flag / currency
//   'o', 0xD1         program name / version / tax number   name / textAt87 / nip
//                     date / rates / category               date / vat / workMode
//                     counter mode / registration number    counterMode / inventoryNo
//                     factory number / tax office           serialNo / taxOffice
//                     service NIP / person id / data        serviceNip / technicianId / technicianData
//                     currency                              currency

#include "R7DocumentMarkup.h"
#include "R7KELDocumentRendererPrivate.h"

#include "R7OnlinePeriodReportFM.h"
#include "R7VatTab.h"
#include "R7fm.h"
#include "bcdCalculus.h"

using namespace r7docrender;

namespace {

// Turns the ticket, invoice, route, annotation, daily and fiscalisation records of an ordinary
// document into printed text. A handler gets the walk and the record's catalogue index, decodes
// the record through a getter of walk.doc, and appends lines to the shared walk.formatter or sends
// specially marked text through walk.mk, mkEach or flushOther. Where a separately built block
// follows ordinary lines, the pending lines are flushed first so that the printed order matches
// the record. Layout, device flags and the footer found by the walk decide the variants.
// addBlockHandlers at the end ties record codes to these handlers.
void handleM(DocumentWalk &walk, unsigned int index)
{
    const auto m = walk.doc.getM(index);
    // Index 0 never counts as an earlier ticket.
    if (walk.ticketSeen)
        walk.formatter.AppendSeparator();
    // Set after the separator test, so a ticket does not put a separator before itself; from then
    // on the flag stays set and later tickets get one.
    if (index >= 1)
        walk.ticketSeen = true;
    QString title;
    // Kinds 1 and 3 print alike. A kind not listed leaves the title empty, and the line then holds
    // just textAt1 after its leading space.
    switch (m.kind) {
    case 0:
        title = QStringLiteral("BILET NORMALNY");
        break;
    case 2:
        title = QStringLiteral("OPŁATA DODATKOWA");
        break;
    case 1:
    case 3:
        title = QStringLiteral("BILET ULGOWY");
        break;
    default:
        break;
    }
    if (!m.textAt1.isEmpty())
        title += QStringLiteral(" ") + m.textAt1;
    walk.mk(title, R7DocumentMarkup::attributesToFlags(m.byteAt121), true, false, false, false, false);
    // The second text has its own attribute byte, so it can look different from the title; an
    // empty one prints no blank line.
    if (!m.textAt81.isEmpty())
        walk.mk(m.textAt81, R7DocumentMarkup::attributesToFlags(m.byteAt122), true, false, false, true, false);
}

// Kind 1 prints a free-ticket caption without an amount, kinds 2 and 3 print a caption with the
// amount, and any higher kind prints the amount with an empty caption. The closing separator is
// appended in every case, kind 0 included.
void handleN(DocumentWalk &walk, unsigned int index)
{
    const auto n = walk.doc.getN(index);
    const QSet<int> flags = R7DocumentMarkup::attributesToFlags(n.byteAt1);
    QString title;
    if (n.byteAt0 == 1) {
        title = n.byteAt2 ? QStringLiteral("BILETY BEZPŁATNE") : QStringLiteral("BILET BEZPŁATNY");
        walk.mk(title, flags, false, false, false, false, true);
    } else if (n.byteAt0 == 2) {
        title = QStringLiteral("CENA ");
    } else if (n.byteAt0 == 3) {
        title = QStringLiteral("DO ZAPŁATY ");
    }
    if (n.byteAt0 > 1) {
        // The lines already waiting must go out before the block below, which is built in its own
        // formatter and would otherwise not follow them.
        walk.flush(walk.base);
        R7StringFormatter block;
        // Wide characters take two columns, so a wide block is laid out on half the paper: 40
        // columns give 20. Laid out on the full width, its lines would overrun the paper once
        // widened.
        block.setWidth(flags.contains(R7DocumentMarkup::Wide) ? walk.width / 2 : walk.width);
        block.AppFormatWRightWrap(title, amount(n.amount));
        walk.mkEach(block, flags, false, false, false, true);
    }
    walk.formatter.AppendSeparator();
}

// Prints one extra line according to its kind: 24 as plain wrapped text without its label, 41
// through the markup path, 42 in the small style, and the rest as label and value.
void handleX(DocumentWalk &walk, unsigned int index)
{
    const auto x = walk.doc.getX(index);
    const QString label = walk.r.names.extraLineLabel(x.kind);
    R7DOCLOG(10) << "LineId: " << int(x.kind) << " text: " << label;
    // The markup is removed here for all kinds but 41, which hands the raw x.text to mk with its
    // markup still in it.
    const QString clean = walk.renderer.undecorateSlow(x.text, walk.r.markupLetters);
    R7StringFormatter &f = walk.formatter;
    switch (x.kind) {
    case 24:
        f.AppendWrapped(clean, walk.width, 0, false);
        break;
    case 41:
        walk.mk(x.text, {}, false, false, false, false, true);
        break;
    case 42:
        // Flushing in the base style first keeps the small style of the next flush to this one
        // text. The wrap is a fixed 56 columns, not walk.width, because the small style fits more
        // characters on a line.
        walk.flush(walk.base);
        f.AppendWrapped(clean, 56, 0, false);
        walk.flush(walk.small);
        break;
    default:
        f.AppFormatWrappedRightAlign(label, clean);
        break;
    }
}

// Prints a blank line and then the record's lines, each stripped of markup and wrapped to the
// paper on its own.
void handlel(DocumentWalk &walk, unsigned int index)
{
    const auto l = walk.doc.getl(index);
    walk.formatter.AppendEmpty(1);
    for (const QString &text : l.lines) {
        walk.formatter.AppendWrapped(walk.renderer.undecorateSlow(text, walk.r.markupLetters), walk.width, 0, false);
        // One record can hold many lines, so the output bound is tested inside the loop; on
        // passing it the rest of the record is left out.
        if (walk.overLimit())
            return;
    }
}

void handleY(DocumentWalk &walk, unsigned int index)
{
    walk.formatter.AppFormatWrappedCentered(QStringLiteral("Nr sys. ") + walk.doc.getY(index).text);
}

// 0xA1, 0xA2, 0xA3, 0xA9: the procedure name, in the raw attribute bits.
void procedureMark(DocumentWalk &walk, unsigned int index)
{
    const auto mark = walk.doc.get0xAx(index, 0);
    if (!mark.byteAt1)
        return;
    QString label;
    // The code is read back from the catalogue because four codes share this handler. The default
    // branch serves 0xA9, the one registered code without a case of its own.
    switch (walk.doc.catalog()[index].code()) {
    case 0xA1:
        label = QStringLiteral("Metoda kasowa");
        break;
    case 0xA2:
        label = QStringLiteral("Samofakturowanie");
        break;
    case 0xA3:
        label = QStringLiteral("Odwrotne obciążenie");
        break;
    default:
        // Bit 0 of byteAt0 picks the caption broken over two lines; without it the same words stay
        // on one line.
        label = (mark.byteAt0 & 0x01) ? QStringLiteral("Procedura marży dla\nbiur podróży")
                                       : QStringLiteral("Procedura marży dla biur podróży");
        break;
    }
    QSet<int> flags;
    // The set holds bit values, not bit positions: byteAt0 of 0x05 gives {1, 4}. The other
    // handlers with an attribute byte go through attributesToFlags instead.
    for (int bit = 0; bit < 16; ++bit) {
        if (mark.byteAt0 & (1u << bit))
            flags.insert(1 << bit);
    }
    walk.mk(label, flags, false, false, false, false, true);
}

// Text length asked of get0xAx for the annotations that carry text; procedureMark passes 0 because
// it needs just the two bytes.
constexpr int kAnnotationLength = 256;

void handleA4(DocumentWalk &walk, unsigned int index)
{
    const auto a = walk.doc.get0xAx(index, kAnnotationLength);
    if (a.byteAt1)
        walk.formatter.AppFormatWrappedRightAlign(QStringLiteral("Podstawa zwolnienia:"), a.text);
}

void handleA5(DocumentWalk &walk, unsigned int index)
{
    const auto a = walk.doc.get0xA5(index);
    if (!a.byteAt1)
        return;
    walk.formatter.AppFormatWrappedRightAlign(QStringLiteral("Dane organu egzekucyjnego:"), a.authority);
    walk.formatter.AppFormatWrappedRightAlign(QStringLiteral("Dane dłużnika:"), a.debtor);
}

// Prints the representative's details over at most fifteen lines, with the label beside the first
// and an empty label beside the rest so that they line up under it.
void handleA6(DocumentWalk &walk, unsigned int index)
{
    const auto a = walk.doc.get0xAx(index, kAnnotationLength);
    if (!a.byteAt1)
        return;
    // At most fourteen line breaks are kept; the rest join their lines.
    QString text;
    int breaks = 0;
    for (const QChar c : a.text) {
        // The counter moves on line breaks alone, since the comparison before it stops the test
        // for other characters. Breaks one to fourteen are copied; the fifteenth and later ones
        // are dropped without a space, so "x\ny" becomes "xy" there.
        if (c == QLatin1Char('\n') && ++breaks > 14)
            continue;
        text += c;
    }
    const QStringList pieces = text.split(QLatin1Char('\n'));
    // Splitting an empty text still gives one empty piece, so first() has an element and the label
    // is printed even then.
    walk.formatter.AppFormatWrappedRightAlign(QStringLiteral("Dane przedstawiciela:"), pieces.first());
    for (int k = 1; k < pieces.size(); ++k)
        walk.formatter.AppFormatWrappedRightAlign(QString(), pieces.at(k));
}

void handleA7(DocumentWalk &walk, unsigned int index)
{
    const auto a = walk.doc.get0xA7(index);
    if (!a.byteAt1)
        return;
    R7StringFormatter &f = walk.formatter;
    f.Append(QStringLiteral("Środek transportu:"));
    f.AppFormatW(QStringLiteral("Data dopuszczenia:"), datePresented::from_offset_time2000(a.numberAt2).FormatISODate());
    // Device flag 0x40000 adds the unit to the label; the mileage itself is printed as the stored
    // text, not converted to a number.
    f.AppFormatW(QStringLiteral("Przebieg pojazdu%1:")
                     .arg((walk.deviceFlags & 0x40000) ? QStringLiteral(" (km)") : QString()),
                 a.text);
    f.AppFormatW(QStringLiteral("Liczba godzin roboczych:"), QString::number(a.numberAt28));
}

void handleA8(DocumentWalk &walk, unsigned int index)
{
    const auto a = walk.doc.get0xAx(index, kAnnotationLength);
    if (a.byteAt1)
        walk.formatter.AppFormatWrappedRightAlign(QStringLiteral("Dane transakcji trójstronnej:"), a.text);
}

// Splits at the stored line breaks and wraps each piece by itself, so those breaks survive. Unlike
// the representative's details, the number of pieces has no limit here.
void handleAA(DocumentWalk &walk, unsigned int index)
{
    const auto a = walk.doc.get0xAx(index, kAnnotationLength);
    if (!a.byteAt1)
        return;
    for (const QString &piece : a.text.split(QLatin1Char('\n')))
        walk.formatter.AppendWrapped(piece, walk.width, 0, true);
}

// Prints the buyer of an invoice: name and address over the full paper width, then the tax number
// as a marked block.
void handleB1(DocumentWalk &walk, unsigned int index)
{
    const auto b = walk.doc.get0xB1(index);
    R7StringFormatter &f = walk.formatter;
    f.Append(QStringLiteral("Nabywca:"));
    f.AppendWrapped(b.name, walk.width, 0, true);
    f.AppendWrapped(b.address, walk.width, 0, true);
    walk.flush(walk.base);
    if (walk.deviceFlags & 0x2000000)
        f.AppendEmpty(1);
    R7StringFormatter block;
    // The tax number is laid out on half the paper, 20 columns out of 40, so a long number wraps
    // at that width.
    block.setWidth(walk.width / 2);
    block.AppFormatWFirstWrap(QStringLiteral("NIP:"), b.nip, false);
    walk.mkEach(block, {16, 1}, false, false, false, true);
}

// Prints the invoice's VAT table, the sum to pay and that sum in words. The record stores gross
// amounts and rates; net and VAT per rate are worked out here. A cancelled footer suppresses the
// whole block, headings included.
void handleB2(DocumentWalk &walk, unsigned int index)
{
    if (walk.cancelledFooter)
        return;
    const auto b = walk.doc.get0xB2(index);
    // Fields past the record's own bytes are missing: rates unused, amounts zero.
    const int size = int(payloadSize(walk, index));
    // The offsets tested in this handler are those of the record: seven gross amounts of 6 bytes
    // from 4 to 46, seven rates of 2 bytes from 46 to 60, and the total from 60 to 66. A field
    // counts as present when its last byte lies within size.
    const tBcdVal total = size >= 66 ? b.total : tBcdVal();
    R7StringFormatter &f = walk.formatter;
    // A quarter of the paper per column. In a row the three amounts get c - 1 and a space before
    // them: at width 40 that is 10 + 1 + 9 + 1 + 9 + 1 + 9 = 40. A row is therefore too long only
    // when some text exceeds its column.
    const int c = walk.width / 4;
    const auto left = [](const QString &text, int w) { return R7StringFormatter::FormatL(text, w); };
    const auto right = [](const QString &text, int w) { return R7StringFormatter::FormatR(text, w); };
    // Four columns, or three and the gross alone on the next line when they
    // do not fit the paper.
    const auto row = [&](const QString &head, const QString &net, const QString &vat, const QString &gross) {
        const QString line = QStringLiteral("%1 %2 %3 %4").arg(left(head, c), right(net, c - 1), right(vat, c - 1),
                                                               right(gross, c - 1));
        if (line.size() > walk.width) {
            f.Append(QStringLiteral("%1 %2 %3").arg(left(head, c), right(net, c - 1), right(vat, c - 1)));
            f.AppFormatW(QString(), gross);
        } else {
            f.Append(line);
        }
    };
    f.AppendSeparator();
    f.Append(QStringLiteral("%1%2%3%4").arg(left(QStringLiteral("VAT%"), c), right(QStringLiteral("w.netto"), c),
                                           right(QStringLiteral("w.VAT"), c), right(QStringLiteral("w.brutto"), c)));
    f.AppendSeparator();
    tBcdValEx netSum;
    tBcdValEx vatSum;
    for (int k = 0; k < 7; ++k) {
        const tBcdVal gross = 4 + 6 * k + 6 <= size ? b.gross[size_t(k)] : tBcdVal();
        // A rate without turnover gets no row. The letter comes from k and not from the number of
        // rows, so with nothing sold at the second rate the table goes from A to C.
        if (BcdIsZero(&gross))
            continue;
        // A short record may hold a gross amount without its rate: with a size of 50 the first two
        // rates are present and the other five become 0xFFFF.
        const quint16 rate = 46 + 2 * k + 2 <= size ? rateAt(b.rates, k) : quint16(0xFFFF);
        tBcdVal vat;
        tBcdVal net;
        bcdCalculus::BFCalcVat2(&vat, &net, gross, rate);
        const QString head =
            QStringLiteral("%1 %2").arg(QChar(ushort('A' + k)), bcdCalculus::Vat2Str(rate, true).remove(QLatin1Char('.')));
        row(head, amount(net), amount(vat), amount(gross));
        // The sums add the amounts already worked out per rate, so the net and VAT of the last row
        // agree with the rows above it.
        bcdCalculus::AmtExAddAmt(&netSum, &net);
        bcdCalculus::AmtExAddAmt(&vatSum, &vat);
    }
    // Net and VAT are the sums of the rows, but the gross is the total stored in the record; it is
    // not added up here.
    row(QStringLiteral("RAZEM"), bcdCalculus::Bcd2AscExStr(&netSum, 2), bcdCalculus::Bcd2AscExStr(&vatSum, 2),
        amount(total));
    f.AppendSeparator();
    // The table has to leave the shared formatter before the large sum is flushed, and the amount
    // in words is appended after that, so it prints below.
    walk.flush(walk.base);
    R7StringFormatter toPay;
    // The large style is laid out on half the columns, as the wide blocks are.
    toPay.setWidth(walk.width / 2);
    toPay.AppFormatWRightWrap(QStringLiteral("Do zapłaty %1").arg(b.currency), amount(total));
    walk.flushOther(toPay, walk.big);
    f.Append(QStringLiteral("Słownie:"));
    f.AppendWrapped(bcdCalculus::BFAmtToVerbaly(total, b.currency), walk.width, 0, true);
}

void handleB3(DocumentWalk &walk, unsigned int index)
{
    walk.formatter.AppFormatWFirstWrap(QStringLiteral("nr:"), walk.doc.get0xB3(index).text, false);
}

// Prints the invoice number as a marked block on half the paper width. A nonzero kind adds
// ORYGINAŁ on the right; otherwise the right side stays empty.
void handleB4(DocumentWalk &walk, unsigned int index)
{
    const auto b = walk.doc.get0xB4(index);
    walk.flush(walk.base);
    R7StringFormatter block;
    block.setWidth(walk.width / 2);
    block.AppFormatWRightWrap(QStringLiteral("FAKTURA %1").arg(b.text), b.kind ? QStringLiteral("ORYGINAŁ") : QString());
    walk.mkEach(block, {16, 1}, true, false, false, false);
}

// The four route codes share one getter and one look, and nothing printed here depends on which of
// them it was.
void handleRoute(DocumentWalk &walk, unsigned int index)
{
    walk.mk(walk.doc.get0xE0E1E2E3(index), {0x1000000}, false, false, false, false, true);
}

// One handler for both port codes: 0xE4 prints as the destination, 0xE5 as the place of change.
// The port line is flushed before the optional extra text, which goes through mk and must come
// below it.
void handlePort(DocumentWalk &walk, unsigned int index)
{
    const auto port = walk.doc.get0xE4E5(index);
    const bool destination = walk.doc.catalog()[index].code() == 0xE4;
    walk.formatter.AppFormatW(QStringLiteral("PORT %1").arg(destination ? QStringLiteral("DOCELOWY")
                                                                        : QStringLiteral("PRZESIADKOWY")),
                              port.port);
    walk.flush(walk.base);
    if (!port.text.isEmpty())
        walk.mk(port.text, {0x1000000}, true, false, false, false, true);
}

// Value 0 prints the exchange of certificates and 1 their sending; other values print nothing.
void handle8F(DocumentWalk &walk, unsigned int index)
{
    switch (walk.doc.get0x8f(index)) {
    case 0:
        walk.formatter.AppFormatWIndent(QStringLiteral("Wymiana certyfikatów"), QString(), 2);
        break;
    case 1:
        walk.formatter.AppFormatWIndent(QStringLiteral("Wysłanie certyfikatów"), QString(), 2);
        break;
    default:
        break;
    }
}

// Prints the two title lines through mk and leaves the body to printDaily, which writes to the
// same formatter. That body is not flushed here, so it waits there for the next flush of the walk.
void handleDaily(DocumentWalk &walk, unsigned int index)
{
    const auto p = walk.doc.getpB(index);
    walk.mk(QStringLiteral("RAPORT FISKALNY"), {256, 64, 1}, false, false, false, false, true);
    walk.mk(QStringLiteral("DOBOWY NR %1").arg(p.number), {256, 64, 1}, false, false, false, false, true);
    R7OnlinePeriodReportFM::printDaily(&walk.formatter, true, p.daily, p.number, p.currency, toTab(p.vat), p.flag,
                                       false, (walk.deviceFlags & 0x1000) != 0, false, walk.layout != 2, true,
                                       walk.r.params.mediumWorkMode == 3);
}

// Builds the fiscalisation report wholly in the shared formatter. Layout 2 differs in three
// places: the device number comes from the footer, the protected-memory line is missing, and so is
// the service section.
void handleFiscalisation(DocumentWalk &walk, unsigned int index)
{
    const auto o = walk.doc.geto0xD1(index);
    R7StringFormatter &f = walk.formatter;
    const bool layout2 = walk.layout == 2;
    f.AppFormatC(QStringLiteral("RAPORT FISKALNY FISKALIZACJI"));
    f.AppendSeparator();
    f.AppFormatW(QStringLiteral("FISKALIZACJA"), o.date.FormatISOLocalDateTimeNoSec());
    f.AppendSeparator();
    f.Append(QStringLiteral("STAWKI PTU"));
    R7OnlinePeriodReportFM::BFPrnVatSection(&f, toTab(o.vat));
    f.AppendSeparator();
    f.AppFormatW(QStringLiteral("KATEGORIA"), R7fm::getCategoryName(o.workMode));
    f.AppFormatW(QStringLiteral("FISKALNY LICZNIK PARAGONÓW"),
                 o.counterMode ? QStringLiteral("DOBOWY") : QStringLiteral("CIĄGŁY"));
    f.AppFormatW(QStringLiteral("NR EWIDENCYJNY"), o.inventoryNo);
    if (layout2) {
        // The footer record supplies the number, so the walk must have found it before this
        // handler runs. A negative index means there is none; the test has to precede the cast,
        // which would turn -1 into a huge index.
        if (walk.footerIndex >= 0)
            f.AppFormatW(QStringLiteral("NR UNIKATOWY/FABRYCZNY"), walk.doc.getA(unsigned(walk.footerIndex)).deviceNumber);
    } else {
        f.AppFormatW(QStringLiteral("NR FABRYCZNY"), o.serialNo);
        f.AppFormatW(QStringLiteral("NR PAMIĘCI CHRONIONEJ"), QStringLiteral("1"));
    }
    const QString kind = walk.layout == 1 ? QStringLiteral("DRUKARKA FISKALNA")
                         : layout2        ? QStringLiteral("KASA WIRTUALNA")
                                          : QStringLiteral("KASA AUTONOMICZNA");
    // Either flag moves the program name to a line of its own below the device kind, and also
    // allows the tax office to be left out further down.
    const bool programLine = walk.deviceFlags & (0x400000 | 0x800000);
    if (programLine) {
        f.AppFormatWIndent(kind, QString(), 0);
        f.AppFormatWRightWrap(QStringLiteral("  NAZWA PROGRAMU PRACY"), o.name);
    } else {
        f.AppFormatWRightWrap(kind, o.name);
    }
    f.AppFormatW(QStringLiteral("  WERSJA PROGRAMU PRACY"), o.textAt87);
    f.AppendSeparator();
    // Without a program line the tax office is printed even when blank; with one, a blank or
    // whitespace-only office drops both the line and its separator.
    if (!programLine || !o.taxOffice.trimmed().isEmpty()) {
        f.AppFormatW(QStringLiteral("URZĄD SKARBOWY"), o.taxOffice);
        f.AppendSeparator();
    }
    if (!layout2) {
        f.AppFormatW(QStringLiteral("NIP SERWISU"), o.serviceNip);
        const QString label = QStringLiteral("DANE SERWISANTA");
        // Label, one space and data must fit together. The label has 15 characters, so 40 columns
        // leave room for 24; longer data goes on the next line with an empty label.
        if (o.technicianData.size() + label.size() + 1 <= walk.width) {
            f.AppFormatW(label, o.technicianData);
        } else {
            f.Append(label);
            f.AppFormatW(QString(), o.technicianData);
        }
        f.AppFormatW(QStringLiteral("SERWISANT ID"), o.technicianId);
        f.AppendSeparator();
    }
    f.AppFormatW(QStringLiteral("WALUTA EWIDENCYJNA"), o.currency);
    f.AppendSeparator();
}

} // namespace

namespace r7docrender {

// Fills the table for ordinary documents. Letters and numbers share one key space, 'B' being 0x42
// and 'o' 0x6F, so a new numeric code must not equal a letter already in use.
void addBlockHandlers(RecordDispatch &dispatch)
{
    auto &table = dispatch.ordinary;
    table.insert('M', &handleM);
    table.insert('N', &handleN);
    table.insert('X', &handleX);
    table.insert('l', &handlel);
    table.insert('Y', &handleY);
    for (const quint16 code : {0xA1, 0xA2, 0xA3, 0xA9})
        table.insert(code, &procedureMark);
    table.insert(0xA4, &handleA4);
    table.insert(0xA5, &handleA5);
    table.insert(0xA6, &handleA6);
    table.insert(0xA7, &handleA7);
    table.insert(0xA8, &handleA8);
    table.insert(0xAA, &handleAA);
    table.insert(0xB1, &handleB1);
    table.insert(0xB2, &handleB2);
    table.insert(0xB3, &handleB3);
    table.insert(0xB4, &handleB4);
    for (const quint16 code : {0xE0, 0xE1, 0xE2, 0xE3})
        table.insert(code, &handleRoute);
    table.insert(0xE4, &handlePort);
    table.insert(0xE5, &handlePort);
    table.insert(0x8F, &handle8F);
    table.insert('B', &handleDaily);
    table.insert('p', &handleDaily);
    table.insert('o', &handleFiscalisation);
    table.insert(0xD1, &handleFiscalisation);
}

} // namespace r7docrender
