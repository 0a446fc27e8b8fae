// The upper half of receipts and invoices: document number and footer, sale,
// invoice and packaging lines, reliefs, discounts, surcharges and advances.
//
// Field roles as printed, against the members of the journal store's result
// structures. Where a structure names a field by position only, its meaning is
// taken from the record layout (members follow the layout's order):
//
//   record  role                                    member
//   'A'     kind / fiscal mark / cancelled mark     kind / fiscalMark / cancelled
//           number / date / unique number           number / date / deviceNumber
//           register mark / cashier / buyer NIP     registerId / cashier / nip
//           tax-number label / print attributes     nipLabel / printFlags (every layout)
//   'D'     kind / fiscal mark / number / NIP       kind / flag / number / nip
//   'F'     the text                                textAt0
//   'G'     the tax number                          get0x8xG(i, 10)
//   'L'     name / VAT byte / price / quantity      name / vatIndex / price / quantity
//           decimals / value / unit / description   quantityDecimals / value / unit / extraText
//           storno                                  storno
//   'a'     as 'L'; layout-0 quantity in 1/1000     quantityMilli; barcode bytes articleCode
//           discount text / discount kind           adjustmentText / adjustmentKind
//   'J'     name / PKWiU / second name / barcode    name / pkwiu / extraText / code
//           price / value / quantity / decimals     price / value / quantity / quantityDecimals
//           unit / VAT byte / VAT rate              unit / vatIndex / vatRate
//           gross / net / tax line amount           gross / net / vatAmount
//           discount kind / amount / text           adjustmentKind / adjustmentAmount / adjustmentName
//   'c'     kind / name                             flag / text
//           layout 0: quantity (1/1000)             number
//           layouts 1, 2: quantity / decimals       amount1 / byte1
//           price / value                           amount2 / amount3
//   'U'     relief mark / storno                    byteAt0 / byteAt1
//           quantity / decimals                     amountAt2 / byteAt59
//           unit amount / line amount / percent     amountAt8 / amountAt14 / amountAt47
//           VAT index / name                        vatIndex / text
//   'O'     position / discount / inversion         byteAt0 / byteAt1 / byteAt2
//           percent mark / amount / subtotal        byteAt3 / amountAt4 / amountAt16
//           name / percent text                     textAt22 / textAt47
//   'P'     plus mark / amount / name / VAT byte    kind / amount / text / byteAt7
//   'w'     storno / amount / name / VAT byte       kind / amount / text / byteAt31
//   'h'     group mark / inversion / discount       byteAt0 / byteAt2 / byteAt1
//           percent mark / show-after               byteAt3 / byteAt4
//           amount / subtotal / name / percent text amountAt5 / amountAt11 / textAt17 / textAt41
//   'u'     discount / kind / inversion             b0 / b1 / b2
//           percent mark / show-after               b3 / b4
//           amount / value after                    amountA / amountB
//           name / percent text / PLU text          text / text2 / text3
//           VAT byte                                flag
//   'n'     mark / discounts / surcharges           kind / amount1 / amount2
//   'Q','V' layouts 1, 2: storno / amount / base    kind / amount1 / amount3
//           name / VAT byte / plus mark             text / flag / flag2
//           layout 0: mark / amount / second / VAT  kind / amount1 / amount2 / flag
//
// Every handler reads only what its getter returned: a short record gives
// zeros, empty texts and short lists, never an index past them.

#include "R7DocumentMarkup.h"
#include "R7KELDocumentRendererPrivate.h"

#include "R7Utils.h"
#include "bcdCalculus.h"

using namespace r7docrender;

namespace r7docrender {

QString amount(const tBcdVal &value)
{
    return bcdCalculus::Bcd2AscStr(&value, 2);
}

QString amount4(const tBcdVal &value)
{
    return bcdCalculus::Bcd2AscStr(&value, 4);
}

// A byte from 0x41 to 0x5A is the letter itself, so 0x42 gives "B". A smaller byte counts from
// 'A', so 0 gives "A" and 2 gives "C". The flag in the walk keeps a damaged document from logging
// a message for every line.
QString vatLetter(DocumentWalk &walk, quint8 stored)
{
    if (stored >= 0x41 && stored <= 0x5A)
        return QString(QChar(stored));
    if (stored < 0x41)
        return QString(QChar(ushort('A' + stored)));
    if (!walk.letterLogged) {
        walk.letterLogged = true;
        R7DOCLOG(10) << "VAT byte " << int(stored) << " is no letter in " << walk.r.currentPath;
    }
    return QStringLiteral("?");
}

quint16 rateAt(const std::vector<quint16> &rates, int index)
{
    // The sign is tested before the cast, since a negative index would turn into a huge size_t.
    return index >= 0 && size_t(index) < rates.size() ? rates[size_t(index)] : quint16(0xFFFF);
}

QString textAt(const QStringList &texts, int index)
{
    return index >= 0 && index < texts.size() ? texts.at(index) : QString();
}

quint32 payloadSize(const DocumentWalk &walk, unsigned int index)
{
    const auto &catalog = walk.doc.catalog();
    if (index >= catalog.size())
        return 0;
    const R7ProtMemFile::CatalogEntry &entry = catalog[index];
    const quint64 fileSize = quint64(walk.doc.getBinary().size());
    const quint64 start = entry.payloadOffset();
    // The entry's length counts 6 bytes besides the payload. A length of 6 or less gives 0 here,
    // where a plain subtraction would wrap around.
    const quint64 length = entry.length() > 6 ? entry.length() - 6 : 0;
    // The smaller of the stated length and what the file still holds. With 44 bytes stated, a
    // start at 1000 and a file of 1020 bytes, the result is 20. A start at or past the end gives 0
    // before the difference could wrap.
    return start >= fileSize ? 0 : quint32(std::min<quint64>(length, fileSize - start));
}

} // namespace r7docrender

namespace {

// Layouts 1 and 2 store quantities with their own number of decimals and can carry descriptions.
// Any other layout takes the layout 0 path of the handlers.
bool secondLayouts(const DocumentWalk &walk)
{
    return walk.layout == 1 || walk.layout == 2;
}

void storno(DocumentWalk &walk)
{
    walk.formatter.AppFormatC(QStringLiteral("#STORNO#"));
}

// A sale line without its description: name and right part on one line when
// they fit, else the name in pieces of W with the right part after the last.
void nameAndRight(DocumentWalk &walk, const QString &name, const QString &right)
{
    R7StringFormatter &f = walk.formatter;
    const int w = walk.width;
    // The comparison is strict. At a width of 40, a name of 20 and a right part of 18 share a line
    // (39), while a right part of 19 does not (40).
    if (name.size() + right.size() + 1 < w) {
        f.AppFormatW(name, right);
        return;
    }
    QStringList pieces;
    // Cuts by length, not at words: a name of 90 characters at width 40 gives pieces of 40, 40 and
    // 10. The width must be positive, or the loop would not advance.
    for (int at = 0; at < name.size(); at += w)
        pieces << name.mid(at, w);
    // An empty name leaves no pieces, and takeLast needs at least one, hence the check. The last
    // piece is held back because the right part may still fit beside it.
    const QString last = pieces.isEmpty() ? QString() : pieces.takeLast();
    for (const QString &piece : pieces)
        f.Append(piece);
    if (last.size() + right.size() + 1 < w) {
        f.AppFormatW(last, right);
    } else {
        f.Append(last);
        f.AppFormatW(QString(), right);
    }
}

// A sale line with its description (layouts 1 and 2).
void nameRightDescription(DocumentWalk &walk, const QString &name, const QString &right, const QString &description,
                          bool wordsInName)
{
    R7StringFormatter &f = walk.formatter;
    // The flag puts "Opis:" before the description and also turns off the last switch of
    // AppendWrapped, the one that wordsInName sets for the name.
    const bool labelled = walk.deviceFlags & 0x20000;
    const QString text = labelled ? QStringLiteral("Opis:%1").arg(description) : description;
    if (name.size() + right.size() + 1 < walk.width) {
        f.AppFormatW(name, right);
        f.AppendWrapped(text, walk.width, 0, !labelled);
    } else {
        // When name and right part do not fit together, the description comes between them and the
        // amounts close the block; when they fit, the description follows the amounts.
        f.AppendWrapped(name, walk.width, 0, wordsInName);
        f.AppendWrapped(text, walk.width, 0, !labelled);
        f.AppFormatW(QString(), right);
    }
}

// Builds the right part shared by 'L' and 'a' lines. Quantity 2, unit "szt", price 3,50, value
// 7,00 and VAT byte 0 give "2szt x3,50 7,00A"; a cancelled line has a minus before the value.
QString saleRight(DocumentWalk &walk, const QString &quantity, const QString &unit, const tBcdVal &price, bool cancelled,
                  const tBcdVal &value, quint8 vat)
{
    // One arg call with all the texts replaces the markers in a single pass, so a "%1" inside a
    // stored unit is printed as it stands.
    return QStringLiteral("%1%2 x%3 %4%5%6")
        .arg(quantity, unit, amount(price), cancelled ? QStringLiteral("-") : QString(), amount(value),
             vatLetter(walk, vat));
}

// The sale line the user opened the document from is drawn dark red: its
// lines are flushed apart from what comes before and after them.
class Highlight
{
public:
    // Lines already pending belong to earlier records and go out in the base format now; otherwise
    // the destructor would colour them too.
    Highlight(DocumentWalk &walk, unsigned int index)
        : m_walk(walk)
        , m_on(walk.isHighlighted(index))
    {
        if (m_on)
            m_walk.flush(m_walk.base);
    }
    // Flushes what the handler has added since construction. Handlers declare the object as their
    // first statement, so the #STORNO# line falls under it as well and the flush comes last, on
    // whichever path the handler ends.
    ~Highlight()
    {
        if (m_on)
            m_walk.flush(m_walk.highlight);
    }
    bool on() const { return m_on; }

private:
    DocumentWalk &m_walk;
    // Decided once in the constructor, so that both flushes happen or neither does.
    bool m_on;
};

void handleD(DocumentWalk &walk, unsigned int index)
{
    const auto d = walk.doc.getD(index);
    R7StringFormatter &f = walk.formatter;
    // Kind 2 gets no number line from this record.
    if (d.kind != 2) {
        QString prefix = QStringLiteral(" ");
        if ((walk.deviceFlags & 0x1000000) && walk.r.params.mediumWorkMode == 3)
            prefix = QStringLiteral(" B");
        // This test comes second and wins over the " B" above. Number 57 prints as "nr: 57", as
        // "nr: B57" in work mode 3 with the first flag, and as "nr:57" with both flags.
        if ((walk.deviceFlags & 0x1000000) && (walk.deviceFlags & 0x10000000))
            prefix.clear();
        const QString left = d.nip.isEmpty() ? QString() : QStringLiteral("NIP %1").arg(d.nip);
        f.AppFormatW(left, QStringLiteral("nr:%1%2").arg(prefix).arg(d.number));
    }
    // Kind 0 counts as non-fiscal even when its fiscal mark is 1; handleA applies the same rule.
    const bool fiscal = d.flag == 1 && d.kind != 0;
    if (!fiscal)
        f.AppFormatC(QStringLiteral("NIEFISKALNY"));
    // The title is for fiscal documents of kind 1 alone; a fiscal document of another kind gets
    // neither this line nor the non-fiscal one.
    if (d.kind == 1 && fiscal)
        walk.mk(QStringLiteral("PARAGON FISKALNY"), {16, 1, 64}, false, false, false, false, true);
}

// Prints the buyer's tax number of a receipt or invoice. The block is laid out in a formatter of
// its own, whose width depends on the wide attribute, and mkEach then draws its lines with the
// collected flags.
void buyerBlock(DocumentWalk &walk, const R7ProtMemFile::Record_A &a)
{
    const bool wide = a.printFlags & 0x01;
    const bool underline = a.printFlags & 0x02;
    R7StringFormatter block;
    QSet<int> flags;
    if (walk.layout == 2) {
        const QString label = a.nipLabel.isEmpty() ? QStringLiteral("NIP NABYWCY:") : a.nipLabel;
        if (wide) {
            // Wide lines get half the columns, 20 of 40. Label and number no longer share a line,
            // and the number is wrapped to that width.
            block.setWidth(walk.width / 2);
            block.Append(label);
            for (const QString &piece : R7StringFormatter::wrap(a.nip, size_t(walk.width / 2)))
                block.Append(piece);
            flags = {1, 16, 64};
            if (underline)
                flags.insert(4);
            walk.mkEach(block, flags, true, true, true, true);
        } else {
            block.setWidth(walk.width);
            block.AppFormatWRightWrap(label, a.nip);
            if (underline)
                flags.insert(4);
            walk.mkEach(block, flags, false, false, true, true);
        }
        return;
    }
    // The multiplication comes first because 100 / 143 would be 0 in integers. A width of 40 gives
    // 4000 / 143, which is 27 columns.
    block.setWidth(wide ? walk.width * 100 / 143 : walk.width);
    // Layout 0 prints the number without a label, and layout 1 uses the stored label even when it
    // is empty. Only layout 2 has a default text.
    block.AppFormatWRightWrap(walk.layout == 0 ? QString() : a.nipLabel, a.nip);
    if (wide)
        flags.insert(256);
    if (underline)
        flags.insert(4);
    walk.mkEach(block, flags, false, false, true, true);
}

void handleA(DocumentWalk &walk, unsigned int index)
{
    const auto a = walk.doc.getA(index);
    R7StringFormatter &f = walk.formatter;
    const int w = walk.width;
    QString sig;
    // The signature sits in a separate 't' record, whose index prepareLookups found before the
    // walk; -1 means there is none. Forty hexadecimal digits show its first 20 bytes.
    if (walk.signatureIndex >= 0)
        sig = QString::fromLatin1(walk.doc.gett(unsigned(walk.signatureIndex)).toHex().toUpper().left(40));
    const bool fiscal = a.fiscalMark == 1 && a.kind != 0;
    const bool cancelled = a.cancelled != 0;
    const bool receiptOrInvoice = a.kind == 1 || a.kind == 2;
    if (receiptOrInvoice) {
        if (cancelled) {
            if (walk.layout == 2)
                walk.mk(QStringLiteral("TRANSAKCJA ANULOWANA"), {16, 1, 64}, false, false, false, false, true);
            else
                f.AppFormatC(QStringLiteral("TRANSAKCJA ANULOWANA"));
        }
    } else if (cancelled && walk.layout == 0 && !f.haveCancelledLine(2)) {
        // Documents other than receipts and invoices get this line in layout 0 only, and not when
        // the formatter reports that it already has one.
        f.AppFormatC(QStringLiteral("ANULOWANY"));
    }
    if (!fiscal)
        f.AppFormatC(QStringLiteral("NIEFISKALNY"));
    const QString date = a.date.FormatISOLocalDateTimeNoSec();
    if (receiptOrInvoice) {
        QString hash = QStringLiteral("#");
        QString registerId = a.registerId;
        QString cashier = a.cashier;
        // A cancelled receipt or invoice keeps its number but loses the register mark and the
        // cashier, so the line below is the number followed by blanks.
        if (cancelled) {
            hash.clear();
            registerId.clear();
            cashier.clear();
        }
        // The number is padded to seven digits: 123 with register "01" and cashier "Anna" gives
        // "0000123 #01 Anna". The cut to the width keeps long names from running over.
        const QString line = QStringLiteral("%1 %2%3 %4")
                                 .arg(QStringLiteral("%1").arg(a.number, 7, 10, QLatin1Char('0')), hash, registerId,
                                      cashier)
                                 .left(w);
        // A seven-digit number, the hash, 14 characters and two blanks make 24 columns, which
        // leaves 16 of the default 40 for the date. Longer names, or a buyer's number to print in
        // between, move the date to its own line.
        if (cashier.trimmed().size() + registerId.trimmed().size() <= 14 && a.nip.isEmpty()) {
            f.AppFormatW(line, date);
        } else {
            f.Append(line);
            if (!a.nip.isEmpty())
                buyerBlock(walk, a);
            f.AppFormatW(QString(), date);
        }
    } else {
        // The other kinds print no document number. Their limit below counts the cashier alone,
        // and the buyer's number takes one ordinary line instead of buyerBlock.
        const QString line = QStringLiteral("%1%2 %3").arg(QStringLiteral("#"), a.registerId, a.cashier.trimmed()).left(w);
        if (a.cashier.trimmed().size() <= 12 && a.nip.isEmpty()) {
            f.AppFormatW(line, date);
        } else {
            f.Append(line);
            if (!a.nip.isEmpty())
                f.AppFormatW(QStringLiteral("NABYWCA:"), a.nip);
            f.AppFormatW(QString(), date);
        }
    }
    if (!sig.isEmpty())
        f.AppFormatC(sig);
    f.AppFormatC((fiscal ? QStringLiteral("PLF ") : QString()) + a.deviceNumber);
    // The index was found before the walk, so the footer can show data of a daily report record
    // wherever that record stands in the document. The block is left out when there is none.
    if (walk.dailyIndex >= 0) {
        const auto daily = walk.doc.getpB(unsigned(walk.dailyIndex));
        f.AppendSeparator();
        f.AppFormatC(QStringLiteral("Dodatkowe dane powiązane"));
        f.AppFormatC(QStringLiteral("z raportem dobowym"));
        f.AppFormatWRightWrap(QStringLiteral("Liczba nieudanych prób przekazu danych: "),
                              QStringLiteral("%1").arg(daily.daily.failedUploads()));
        f.AppendSeparator();
    }
}

void handleF(DocumentWalk &walk, unsigned int index)
{
    // An empty text keeps its place as one blank line.
    const QString text = walk.doc.getF(index).textAt0;
    if (text.isEmpty())
        walk.formatter.AppendEmpty(1);
    else
        walk.formatter.AppendWrapped(text, walk.width, 0, false);
}

void handleG(DocumentWalk &walk, unsigned int index)
{
    walk.formatter.AppFormatC(QStringLiteral("NIP: %1").arg(walk.doc.get0x8xG(index, 10)));
}

void handleL(DocumentWalk &walk, unsigned int index)
{
    // Has to stay the first statement: lines added before it would be flushed in the base format.
    const Highlight highlight(walk, index);
    const auto l = walk.doc.getL(index);
    if (l.storno)
        storno(walk);
    const QString right = saleRight(walk, bcdCalculus::Bcd2AscStr(&l.quantity, l.quantityDecimals), l.unit, l.price,
                                    l.storno != 0, l.value, l.vatIndex);
    // The description exists for layouts 1 and 2; without one, the line falls back to the plain
    // form. Layout 2 passes false for wordsInName, while 'a' lines pass true in both layouts.
    if (secondLayouts(walk) && !l.extraText.isEmpty())
        nameRightDescription(walk, l.name, right, l.extraText, walk.layout != 2);
    else
        nameAndRight(walk, l.name, right);
}

void handlea(DocumentWalk &walk, unsigned int index)
{
    const Highlight highlight(walk, index);
    const auto a = walk.doc.geta(index);
    R7StringFormatter &f = walk.formatter;
    if (a.storno)
        storno(walk);
    // The two layout groups keep the quantity in different members: a decimal value with its own
    // number of places, or an integer in thousandths.
    const QString quantity = secondLayouts(walk) ? bcdCalculus::Bcd2AscStr(&a.quantity, a.quantityDecimals)
                                                 : R7Utils::QuantityToValue(a.quantityMilli, false, 3);
    const QString right = saleRight(walk, quantity, a.unit, a.price, a.storno != 0, a.value, a.vatIndex);
    if (secondLayouts(walk) && !a.extraText.isEmpty())
        nameRightDescription(walk, a.name, right, a.extraText, true);
    else
        nameAndRight(walk, a.name, right);
    // Kind 0 is the surcharge here and any other value the discount, whereas 'J' treats 1 as the
    // discount and 0 as no adjustment.
    if (secondLayouts(walk) && !a.adjustmentText.isEmpty())
        f.Append((a.adjustmentKind == 0 ? QStringLiteral("Uwzgl. narzut: %1") : QStringLiteral("Uwzgl. opust: %1"))
                     .arg(a.adjustmentText));
    // Seven leading 0xFF bytes stand for no article code, whatever follows them; one different
    // byte among them is enough to print the line. Comparing with the size of head makes the test
    // hold for codes shorter than seven bytes.
    const QByteArray head = a.articleCode.left(7);
    if (!a.articleCode.isEmpty() && head.count('\xFF') != head.size())
        f.Append(QStringLiteral("Kod: %1").arg(R7Utils::BarcodetoAscii(a.articleCode, 13)));
}

void handleJ(DocumentWalk &walk, unsigned int index)
{
    const Highlight highlight(walk, index);
    const auto j = walk.doc.getJ(index);
    R7StringFormatter &f = walk.formatter;
    const int w = walk.width;
    f.AppendSeparator();
    f.AppendWrapped(j.name, w, 0, false);
    if (!j.extraText.isEmpty())
        f.AppendWrapped(j.extraText, w, 2, false);
    if (!j.code.isEmpty()) {
        // renderBarcode flushes pending lines in the base format, so the name has to go out before
        // it in the highlight format or it would lose its colour.
        walk.flush(highlight.on() ? walk.highlight : walk.base);
        BarcodeRequest request;
        request.kind = 5;
        request.data = j.code.toLatin1();
        renderBarcode(walk, request);
    }
    if (!j.pkwiu.isEmpty())
        f.AppFormatWFirstWrap(QStringLiteral("PKWiU:"), j.pkwiu, false);
    // The fifth marker stands between quantity and unit and is a blank only when the device flag
    // asks for it, so the same data reads "2 szt x 3,50" or "2szt x 3,50". The value is set right
    // in 15 columns.
    f.AppFormatW(QString(), QStringLiteral("%1%5%2 x %3 %4")
                                .arg(bcdCalculus::Bcd2AscStr(&j.quantity, j.quantityDecimals), j.unit, amount(j.price),
                                     R7StringFormatter::FormatR(amount(j.value), 15),
                                     (walk.deviceFlags & 0x2000000) ? QStringLiteral(" ") : QString()));
    if (j.adjustmentKind != 0) {
        const bool discount = j.adjustmentKind == 1;
        // Either one line that merely mentions the adjustment, or its amount followed by the gross
        // value. The detailed form needs flag 0x400000 set and 0x8000000 clear.
        if (!(walk.deviceFlags & 0x400000) || (walk.deviceFlags & 0x8000000)) {
            f.Append((discount ? QStringLiteral("Uwzgl. opust: %1") : QStringLiteral("Uwzgl. narzut: %1"))
                         .arg(j.adjustmentName));
        } else {
            f.AppFormatWRightWrap(QStringLiteral("  %1 %2").arg(discount ? QStringLiteral("OPUST") : QStringLiteral("NARZUT"),
                                                               j.adjustmentName),
                                  QStringLiteral("%1%2").arg(discount ? QStringLiteral("-") : QString(),
                                                             amount(j.adjustmentAmount)));
            f.AppFormatW(QStringLiteral("  Wartość brutto:"), amount(j.gross));
        }
    }
    const QString letter = vatLetter(walk, j.vatIndex);
    // 0xEEEE is the stored rate of an exempt sale. It is no number to format, so it gets its own
    // wording.
    if (j.vatRate == 0xEEEE)
        f.AppFormatW(QStringLiteral("  SPRZED ZWOLN. %1").arg(letter), amount(j.vatAmount));
    else
        f.AppFormatW(QStringLiteral("  PTU %1 %2 %").arg(letter, bcdCalculus::Vat2Str(j.vatRate, false)),
                     amount(j.vatAmount));
    f.AppFormatW(QStringLiteral("  Wartość netto:"), amount(j.net));
    if (highlight.on())
        walk.flush(walk.highlight);
    f.AppendSeparator();
}

void handlec(DocumentWalk &walk, unsigned int index)
{
    const auto c = walk.doc.getc(index);
    // The flag holds two marks: bit 0 gives the minus sign, and a value above 1 gives the #STORNO#
    // line. So 1 prints only the minus, 2 only the #STORNO# line, and 3 both.
    if (c.flag > 1)
        storno(walk);
    const QString quantity = secondLayouts(walk) ? bcdCalculus::Bcd2AscStr(&c.amount1, c.byte1)
                                                 : R7Utils::QuantityToValue(c.number, false, 3);
    walk.formatter.AppFormatWRightWrap(QStringLiteral("  %1").arg(c.text),
                                       QStringLiteral("%1x%2 %3%4")
                                           .arg(quantity, amount(c.amount2),
                                                (c.flag & 0x01) ? QStringLiteral("-") : QString(), amount(c.amount3)));
}

// An amount's text without the zeros after its comma, and then without a
// bare comma ("12,50" gives "12,5", "25,00" gives "25").
QString trimDecimalZeros(QString text)
{
    // The comma test protects whole numbers: "100" has no decimals and must keep its zeros. "0,00"
    // is cut to "0".
    if (text.contains(QLatin1Char(','))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
    }
    if (text.endsWith(QLatin1Char(',')))
        text.chop(1);
    return text;
}

void handleU(DocumentWalk &walk, unsigned int index)
{
    const auto u = walk.doc.getU(index);
    R7StringFormatter &f = walk.formatter;
    if (u.byteAt1)
        storno(walk);
    const QString letter = vatLetter(walk, u.vatIndex);
    // With the mark set, the record prints just a name and one amount. Otherwise it prints
    // quantity, unit amount, line amount and percentage, where a stored 37,00 shows as "37%".
    if (u.byteAt0) {
        const QString left = u.text.isEmpty() ? QStringLiteral("  Ulga ") : QStringLiteral("  Ulga %1 ").arg(u.text);
        f.AppFormatWRightWrap(left, QStringLiteral("-%1%2").arg(amount(u.amountAt8), letter));
    } else {
        const QString right = QStringLiteral("%1 x%2 %3%4%5")
                                  .arg(bcdCalculus::Bcd2AscStr(&u.amountAt2, u.byteAt59), amount(u.amountAt8),
                                       QStringLiteral("-"), amount(u.amountAt14), letter);
        const QString percent = trimDecimalZeros(amount(u.amountAt47));
        const QString left = u.text.isEmpty() ? QStringLiteral("  Ulga %1%").arg(percent)
                                              : QStringLiteral("  Ulga %1 %2%").arg(u.text, percent);
        f.AppFormatWRightWrap(left, right);
    }
}

QString adjustmentWord(bool discount)
{
    return discount ? QStringLiteral("OPUST") : QStringLiteral("NARZUT");
}

QString sign(bool discount, bool inverted)
{
    // Inversion flips the usual sign: a discount prints a minus and an inverted one none, while a
    // surcharge prints none and an inverted one a minus.
    return discount != inverted ? QStringLiteral("-") : QString();
}

void handleO(DocumentWalk &walk, unsigned int index)
{
    const auto o = walk.doc.getO(index);
    R7StringFormatter &f = walk.formatter;
    const bool discount = o.byteAt1 == 1;
    // A copy, because BcdSub and BcdAdd write their result into the first operand and the subtotal
    // itself is still printed below. A subtotal of 100,00 with a discount of 10,00 leaves 90,00
    // here.
    tBcdVal after = o.amountAt16;
    if (discount)
        BcdSub(&after, &o.amountAt4);
    else
        BcdAdd(&after, &o.amountAt4);
    // The position mark chooses the frame: 0 puts a separator above the block, and 1 adds the new
    // subtotal below it.
    if (o.byteAt0 == 0)
        f.AppendSeparator();
    f.AppFormatW(QStringLiteral("Podsuma:"), amount(o.amountAt16));
    QString left = QStringLiteral("%1 %2").arg(adjustmentWord(discount), o.textAt22);
    if (o.byteAt3)
        left += QStringLiteral(" ") + o.textAt47;
    f.AppFormatWRightWrap(left, QStringLiteral("%1%2 ").arg(sign(discount, o.byteAt2 != 0), amount(o.amountAt4)));
    if (o.byteAt0 == 1)
        f.AppFormatW(QStringLiteral("Podsuma:"), amount(after));
}

void handleP(DocumentWalk &walk, unsigned int index)
{
    const auto p = walk.doc.getP(index);
    // Here a kind other than 0 only drops the minus, while in 'w' records it also prints the
    // #STORNO# line.
    walk.formatter.AppFormatWRightWrap(QStringLiteral("OBNIŻKA %1").arg(p.text),
                                       QStringLiteral("%1%2%3").arg(p.kind == 0 ? QStringLiteral("-") : QString(),
                                                                    amount(p.amount), vatLetter(walk, p.byteAt7)));
}

void handlew(DocumentWalk &walk, unsigned int index)
{
    const auto w = walk.doc.getw(index);
    if (w.kind)
        storno(walk);
    walk.formatter.AppFormatWRightWrap(QStringLiteral("  OBNIŻKA %1").arg(w.text),
                                       QStringLiteral("%1%2%3").arg(w.kind == 0 ? QStringLiteral("-") : QString(),
                                                                    amount(w.amount), vatLetter(walk, w.byteAt31)));
}

void handleh(DocumentWalk &walk, unsigned int index)
{
    const auto h = walk.doc.geth(index);
    R7StringFormatter &f = walk.formatter;
    const bool discount = h.byteAt1 == 1;
    // The stored amount is the value after the adjustment, so the subtotal before it is found by
    // undoing the step: 90,00 with a discount of 10,00 gives 100,00. This is the reverse of
    // handleO, where the stored subtotal comes first.
    tBcdVal total = h.amountAt11;
    if (discount)
        BcdAdd(&total, &h.amountAt5);
    else
        BcdSub(&total, &h.amountAt5);
    if (h.byteAt0 == 1) {
        f.AppendSeparator();
        f.AppFormatWRightWrap(QStringLiteral("Podsuma w grupie"), QStringLiteral("%1 ").arg(amount(total)));
    }
    const QString indent = (walk.deviceFlags & 0x400000) ? QString() : QStringLiteral("  ");
    QString left = indent + QStringLiteral("%1 %2").arg(adjustmentWord(discount), h.textAt17);
    if (h.byteAt3)
        left += QStringLiteral(" ") + h.textAt41;
    f.AppFormatWRightWrap(left, QStringLiteral("%1%2 ").arg(sign(discount, h.byteAt2 != 0), amount(h.amountAt5)));
    // The value after the adjustment is for records without the group mark; those with mark 1
    // showed the subtotal above instead.
    if (h.byteAt4 && h.byteAt0 == 0)
        f.AppFormatW(QString(), QStringLiteral("%1%2 ").arg(QString(), amount(h.amountAt11)));
}

void handleu(DocumentWalk &walk, unsigned int index)
{
    const auto u = walk.doc.getu(index);
    R7StringFormatter &f = walk.formatter;
    // Any value other than 0 is a discount here, whereas 'O' and 'h' test for exactly 1.
    const bool discount = u.b0 != 0;
    const bool noLetter = walk.deviceFlags & 0x400000;
    const QString signText = sign(discount, u.b2 != 0);
    if (secondLayouts(walk)) {
        QString text = u.text;
        if (u.b3)
            text += QStringLiteral(" ") + u.text2;
        // Kind 0 prints a blank for the letter, and its text is indented by 2 below. Flag 0x400000
        // makes the letter appear here for every kind and takes it off the line with the value
        // after.
        const QString letter = (u.b1 != 0 || noLetter) ? vatLetter(walk, u.flag) : QStringLiteral(" ");
        f.AppFormatWRightWrapCommand(adjustmentWord(discount), text,
                                     QStringLiteral("%1%2%3").arg(signText, amount(u.amountA), letter),
                                     u.b1 == 0 ? 2 : 0);
        // Only kind 2 names the article that the adjustment applies to.
        if (u.b1 == 2)
            f.AppFormatWIndentMultiline(QStringLiteral("Do plu:"), u.text3, 0);
    } else {
        QString left = QStringLiteral("%1%2 %3").arg(QStringLiteral("  "), adjustmentWord(discount), u.text);
        if (u.b3)
            left += QStringLiteral(" ") + u.text2;
        f.AppFormatWRightWrap(left, QStringLiteral("%1%2%3").arg(signText, amount(u.amountA), QStringLiteral(" ")));
    }
    // The sign of the value after follows the inversion mark alone; whether the record is a
    // discount or a surcharge plays no part.
    if (u.b4)
        f.AppFormatW(QString(), QStringLiteral("%1%2%3").arg(u.b2 ? QStringLiteral("-") : QString(), amount(u.amountB),
                                                             noLetter ? QStringLiteral(" ") : vatLetter(walk, u.flag)));
}

void handlen(DocumentWalk &walk, unsigned int index)
{
    const auto n = walk.doc.getn(index);
    R7StringFormatter &f = walk.formatter;
    const bool noDiscounts = BcdIsZero(&n.amount1);
    const bool noSurcharges = BcdIsZero(&n.amount2);
    // Tested before anything is written, so a record with no totals does not leave two separators
    // with nothing between them.
    if (!n.kind || (noDiscounts && noSurcharges))
        return;
    f.AppendSeparator();
    if (!noDiscounts)
        f.AppFormatW(QStringLiteral("OPUSTY ŁĄCZNIE"), QStringLiteral("-%1").arg(amount(n.amount1)));
    if (!noSurcharges)
        f.AppFormatW(QStringLiteral("NARZUTY ŁĄCZNIE"), QStringLiteral("%1").arg(amount(n.amount2)));
    f.AppendSeparator();
}

// Common to 'Q' and 'V'; returned changes nothing but whether the VAT letter may be left out.
void advance(DocumentWalk &walk, unsigned int index, bool returned)
{
    const auto q = walk.doc.getVQ(index);
    R7StringFormatter &f = walk.formatter;
    if (!secondLayouts(walk)) {
        const QString letter = vatLetter(walk, q.flag);
        f.AppFormatWRightWrap(QStringLiteral("  ROZLICZENIE ZALICZKI"),
                              QStringLiteral("%1%2%3").arg(q.kind == 0 ? QStringLiteral("-") : QString(),
                                                           amount(q.amount1), letter));
        // The second amount has the opposite sign to the first: one of the two lines carries the
        // minus, depending on kind.
        if (!BcdIsZero(&q.amount2))
            f.AppFormatWRightWrap(QString(), QStringLiteral("%1%2%3").arg(q.kind ? QStringLiteral("-") : QString(),
                                                                          amount(q.amount2), letter));
        return;
    }
    const bool noLetter = walk.deviceFlags & 0x400000;
    // Flag 0x4000 turns the plus form on for the whole device; without it, the record's own mark
    // decides.
    const bool plus = (walk.deviceFlags & 0x4000) ? true : q.flag2 != 0;
    const bool cancelled = q.kind != 0;
    const QString signText = !cancelled ? QStringLiteral("-") : plus ? QStringLiteral("+") : QString();
    // x is the value shown before the advance and y the value after it. With a base of 100,00 and
    // an amount of 30,00, a normal record gives 100,00 and 70,00, and a cancelled one gives 70,00
    // and 100,00, because cancelling adds the amount back.
    tBcdVal x = q.amount3;
    tBcdVal y = q.amount3;
    if (cancelled)
        BcdSub(&x, &q.amount1);
    else
        BcdSub(&y, &q.amount1);
    const QString letter = (returned && noLetter && !plus) ? QStringLiteral(" ") : vatLetter(walk, q.flag);
    // In plus form the line reads "100,00 -30,00A", or "70,00 +30,00A" when cancelled; without it,
    // just the signed amount and the letter.
    const QString right = (plus ? QStringLiteral("%1 ").arg(amount(x)) : QString()) +
                          QStringLiteral("%1%2%3").arg(signText, amount(q.amount1), letter);
    if (cancelled)
        storno(walk);
    f.AppFormatWRightWrap(q.text, right);
    // The value after follows only in plus form. Where the device flag forces that form, a result
    // of zero is left out; where the record asks for it, zero is printed too.
    if (plus && (!(walk.deviceFlags & 0x4000) || !BcdIsZero(&y)))
        f.AppFormatW(QString(), QStringLiteral("%1%2").arg(amount(y), noLetter ? QStringLiteral(" ") : letter));
}

void handleQ(DocumentWalk &walk, unsigned int index)
{
    advance(walk, index, false);
}

void handleV(DocumentWalk &walk, unsigned int index)
{
    advance(walk, index, true);
}

// The signature is read by the footer; 0xC0 and 0xC2 chains are read by the
// fiscalisation and summary readers. None of them prints.
void drawnByOthers(DocumentWalk &, unsigned int) {}

} // namespace

namespace r7docrender {

// Fills the table for ordinary documents only. Codes are case-sensitive, so 'A' and 'a' are
// different records, and inserting a code twice would replace the earlier handler.
void addSaleHandlers(RecordDispatch &dispatch)
{
    auto &table = dispatch.ordinary;
    table.insert('D', &handleD);
    table.insert('A', &handleA);
    table.insert('F', &handleF);
    table.insert('G', &handleG);
    table.insert('L', &handleL);
    table.insert('a', &handlea);
    table.insert('J', &handleJ);
    table.insert('c', &handlec);
    table.insert('U', &handleU);
    table.insert('O', &handleO);
    table.insert('P', &handleP);
    table.insert('w', &handlew);
    table.insert('h', &handleh);
    table.insert('u', &handleu);
    table.insert('n', &handlen);
    table.insert('Q', &handleQ);
    table.insert('V', &handleV);
    // These codes print nothing but still have an entry, so a look-up in the table finds a handler
    // for them.
    table.insert('t', &drawnByOthers);
    table.insert(0xC0, &drawnByOthers);
    table.insert(0xC2, &drawnByOthers);
}

} // namespace r7docrender
