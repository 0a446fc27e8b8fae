// The lower half of receipts and invoices: totals, sums, the VAT summary,
// payments, change, foreign currencies, informative conversions, sets, section
// marks, card numbers and separators.
//
// Field roles as printed, against the members of the journal store's result
// structures:
//
//   record  role                                       member
//   'd'     kind / amount / currency                   kind / amount / text
//   's'     kind / big mark / amount / currency        flag1 / flag2 / total / currency
//   'v'     rates / sale amounts / tax amounts         rates / taxable / vatAmount
//   'j'     kind / amount / currency / name / cashback kind / amount / currency / name / secondAmount
//   'k'     kind / name / amount / currency            kind / name / amount / currency
//   'x'     foreign / rate / base amount               amount1 / amount2 / amount3
//           currency name / code / base code           name / code / currency
//   'y'     base / foreign amount / rate               amount1 / amount2 / amount3
//           code / base code                           code / currency
//   'r'     direction / code / rate (4 decimals)       kind / currency / amountAt1
//           amount / converted total / base code       amountAt13 / amountExAt19 / currency2
//   'f'     name / code                                get0x8x2(i, {40, 13}) [0] / [1]
//   'g'     minus mark / amount                        get0x8Dg
//   'e'     section mark                               get0x86eD3D2
//   'q'     card number                                get0x8xG(i, 41)

#include "R7DocumentMarkup.h"
#include "R7KELDocumentRendererPrivate.h"

#include "bcdCalculus.h"

using namespace r7docrender;

namespace {

// Lines of a narrower formatter, drawn in format after the walk's own lines.
void halfWidth(DocumentWalk &walk, bool half, const QString &left, const QString &right, bool rightWrap,
               const QTextCharFormat &format)
{
    // A separate formatter is needed because the big format gets half the columns, while the
    // walk's shared formatter keeps its own width. The division is whole, so 41 columns would give
    // 20. The block lives just for this call and must be flushed before returning.
    R7StringFormatter block;
    block.setWidth(half ? walk.width / 2 : walk.width);
    if (rightWrap)
        block.AppFormatWRightWrap(left, right);
    else
        block.AppFormatW(left, right);
    walk.flushOther(block, format);
}

// Kind picks the line. Kinds 0, 2, 3 and 4 append to the shared formatter and are drawn later with
// its other lines; kind 1, the amount to pay or give back, goes out at once in big type through
// halfWidth. An unknown kind prints nothing.
void handled(DocumentWalk &walk, unsigned int index)
{
    const auto d = walk.doc.getd(index);
    R7StringFormatter &f = walk.formatter;
    switch (d.kind) {
    case 0:
        f.AppFormatW(QStringLiteral("OPAKOWANIA ZWROTNE SUMA"), QStringLiteral("%1").arg(amount(d.amount)));
        break;
    case 1:
        // The label carries the sign here: minus 5 prints as DO ZWROTU with a plain 5. BcdNeg
        // changes its argument in place, so it works on a copy and the record's value stays as
        // read.
        if (BcdIsNeg(&d.amount)) {
            tBcdVal positive = d.amount;
            BcdNeg(&positive);
            halfWidth(walk, true, QStringLiteral("DO ZWROTU "), QStringLiteral("%1 %2").arg(amount(positive), d.text),
                      true, walk.big);
        } else {
            halfWidth(walk, true, QStringLiteral("DO ZAPŁATY "), QStringLiteral("%1 %2").arg(amount(d.amount), d.text),
                      true, walk.big);
        }
        break;
    case 2:
        f.AppFormatW(QStringLiteral("Podsuma:"), QStringLiteral("%1").arg(amount(d.amount)));
        break;
    case 3:
        f.AppFormatW(QStringLiteral("SPRZEDAŻ NIEPODLEGAJĄCA PTU"), QStringLiteral("%1").arg(amount(d.amount)));
        break;
    case 4:
        f.AppFormatW(QString(), QStringLiteral("%1 ").arg(amount(d.amount)));
        break;
    default:
        break;
    }
}

void handles(DocumentWalk &walk, unsigned int index)
{
    const auto s = walk.doc.gets(index);
    // The pending lines go out first in the base format, so the total lands below them even when
    // it is drawn in big type.
    walk.flush(walk.base);
    const bool big = s.flag2 != 0;
    R7StringFormatter block;
    block.setWidth(big ? walk.width / 2 : walk.width);
    // With flag1 set the block stays empty and no total is printed, yet the flush above has
    // already taken place.
    if (s.flag1 == 0)
        block.AppFormatW(QStringLiteral("SUMA %1").arg(s.currency), amount(s.total));
    walk.flushOther(block, big ? walk.big : walk.base);
}

// Builds the VAT summary in three passes over seven rates: taxed sales, exempt sales, then tax per
// rate, closed by the tax sum. The record is read as seven 2-byte rates from byte 0, seven 6-byte
// sale amounts from byte 14 and seven 6-byte tax amounts from byte 56, 98 bytes in full.
void handlev(DocumentWalk &walk, unsigned int index)
{
    const auto v = walk.doc.getv(index);
    // Rates and amounts past the record's own bytes are missing: unused and zero.
    const quint32 size = payloadSize(walk, index);
    // A rate counts only when both its bytes lie inside the record. With a size of 10, rates 0 to
    // 4 are read, while rate 5 would need 12 bytes and becomes 0xFFFF.
    const auto rate = [&](int k) { return 2 * k + 2 <= int(size) ? rateAt(v.rates, k) : quint16(0xFFFF); };
    // Start is the byte offset of the amount array in the record. The last sale amount ends at 14
    // + 36 + 6 = 56 and the last tax at 56 + 36 + 6 = 98, so a 56-byte record keeps its sales and
    // gets zero taxes.
    const auto held = [&](const std::array<tBcdVal, 7> &amounts, int start, int k) {
        return start + 6 * k + 6 <= int(size) ? amounts[size_t(k)] : tBcdVal();
    };
    R7StringFormatter &f = walk.formatter;
    f.AppendSeparator();
    const bool longLabels = walk.deviceFlags & 0x100000;
    const QString taxed = longLabels ? QStringLiteral("SPRZEDAŻ OPODATKOWANA %1") : QStringLiteral("SPRZEDAŻ OPODATK. %1");
    const QString exempt = longLabels ? QStringLiteral("SPRZEDAŻ ZWOLNIONA %1") : QStringLiteral("SPRZEDAŻ ZWOLN. %1");
    // Rate index 0 becomes A and index 6 becomes G.
    const auto letter = [](int k) { return QString(QChar(ushort('A' + k))); };
    std::array<tBcdVal, 7> sale;
    std::array<tBcdVal, 7> tax;
    for (int k = 0; k < 7; ++k) {
        sale[size_t(k)] = held(v.taxable, 14, k);
        tax[size_t(k)] = held(v.vatAmount, 56, k);
    }
    // This one test guards both the sale lines and the tax lines, so the two lists show the same
    // letters. It reads sale, which must be filled beforehand. 0xEEEE marks an exempt rate and
    // 0xFFFF an unused one; a rate with zero sales is dropped together with its tax.
    const auto taxedRate = [&](int k) {
        return rate(k) != 0xEEEE && rate(k) != 0xFFFF && !BcdIsZero(&sale[size_t(k)]);
    };
    tBcdVal taxSum;
    for (int k = 0; k < 7; ++k) {
        if (taxedRate(k)) {
            f.AppFormatW(taxed.arg(letter(k)), amount(sale[size_t(k)]));
            // The sum is gathered under the same condition that later prints the tax lines, so
            // SUMA PTU equals the sum of the taxes listed above it.
            BcdAdd(&taxSum, &tax[size_t(k)]);
        }
    }
    for (int k = 0; k < 7; ++k) {
        if (rate(k) == 0xEEEE && !BcdIsZero(&sale[size_t(k)]))
            f.AppFormatW(exempt.arg(letter(k)), amount(sale[size_t(k)]));
    }
    for (int k = 0; k < 7; ++k) {
        if (taxedRate(k))
            f.AppFormatW(QStringLiteral("PTU %1 %2%").arg(letter(k), bcdCalculus::Vat2Str(rate(k), true)),
                         amount(tax[size_t(k)]));
    }
    // Printed even when no rate qualified, in which case the sum is still zero.
    f.AppFormatW(QStringLiteral("SUMA PTU"), amount(taxSum));
}

// Gives an optional text its own leading blank, so an empty currency leaves no stray blank after
// the amount.
QString blankBefore(const QString &text)
{
    return text.isEmpty() ? QString() : QStringLiteral(" ") + text;
}

// Prints a payment, with a second line for cashback when that amount is not zero. Kind 0 ignores
// both the record's name and its cashback.
void handlej(DocumentWalk &walk, unsigned int index)
{
    const auto j = walk.doc.getj(index);
    R7StringFormatter &f = walk.formatter;
    const QString name = j.kind == 0 ? QString() : j.name;
    const QString currency = blankBefore(j.currency);
    const QString form = walk.r.names.paymentFormName(j.kind, walk.layout == 1 || walk.layout == 2);
    // Passing both texts in one arg call fills the places in a single pass, so a percent sign
    // followed by a digit inside a name is not taken for a place marker.
    f.AppFormatWRightWrap(QStringLiteral("%1 %2").arg(form, name), QStringLiteral("%1%2").arg(amount(j.amount), currency));
    if (!BcdIsZero(&j.secondAmount) && j.kind != 0)
        f.AppFormatW(QStringLiteral("CASHBACK"), QStringLiteral("%1 %2").arg(amount(j.secondAmount), currency));
}

void handlek(DocumentWalk &walk, unsigned int index)
{
    const auto k = walk.doc.getk(index);
    // The blank belongs to the name, so kind 0, which prints no name, ends right after the form's
    // name.
    const QString name = k.kind != 0 ? QStringLiteral(" ") + k.name : QString();
    const QString form = walk.r.names.paymentFormName(k.kind, walk.layout == 1 || walk.layout == 2);
    walk.formatter.AppFormatWRightWrap(QStringLiteral("RESZTA %1%2").arg(form, name),
                                       QStringLiteral("%1%2").arg(amount(k.amount), blankBefore(k.currency)));
}

// Prints the rate line and the two amounts shared by foreign payments and foreign change. Nothing
// is calculated: rate and amounts come from the record. For EUR at 4.25 PLN with 10 and 42.50, the
// first line says 1 EUR = 4.25 PLN with four decimals, the second sets 10 EUR against 42.50 PLN.
void conversion(R7StringFormatter &f, const QString &code, const tBcdVal &rate, const QString &baseCode,
                const tBcdVal &foreign, const tBcdVal &base)
{
    f.AppFormatW(QStringLiteral("  %1 PRZELICZNIK").arg(code),
                 QStringLiteral("1 %1 = %2 %3").arg(code, amount4(rate), baseCode));
    f.AppFormatW(QStringLiteral("  %1 %2").arg(amount(foreign), code), QStringLiteral("%1 %2").arg(amount(base), baseCode));
}

void handlex(DocumentWalk &walk, unsigned int index)
{
    const auto x = walk.doc.getx(index);
    R7StringFormatter &f = walk.formatter;
    f.Append(QStringLiteral("WALUTA OBCA ") + x.name);
    // In this record amount1 is foreign, amount2 the rate and amount3 the base value. They share
    // one type, so the compiler would not notice a swap.
    conversion(f, x.code, x.amount2, x.currency, x.amount1, x.amount3);
    f.AppFormatW(QStringLiteral("  WPŁATA"), QStringLiteral("%1 %2").arg(amount(x.amount1), x.code));
}

void handley(DocumentWalk &walk, unsigned int index)
{
    const auto y = walk.doc.gety(index);
    R7StringFormatter &f = walk.formatter;
    f.AppFormatW(QStringLiteral("RESZTA WALUTA OBCA "), QStringLiteral("%1 %2").arg(amount(y.amount2), y.code));
    // The order differs from the 'x' record: here amount1 is the base value, amount2 the foreign
    // amount and amount3 the rate.
    conversion(f, y.code, y.amount3, y.currency, y.amount2, y.amount1);
}

void handler(DocumentWalk &walk, unsigned int index)
{
    const auto r = walk.doc.getr(index);
    R7StringFormatter &f = walk.formatter;
    f.AppendSeparator();
    f.Append(QStringLiteral("PRZELICZENIE INFORMACYJNE NA %1").arg(r.currency));
    // Kind turns the quotation round. With currency EUR and currency2 PLN, a nonzero kind prints 1
    // EUR = rate PLN, and zero prints 1 PLN = rate EUR. The amounts line below keeps currency2 on
    // the left either way.
    const QString a = r.kind ? r.currency : r.currency2;
    const QString b = r.kind ? r.currency2 : r.currency;
    f.Append(QStringLiteral("KURS: 1 %1 = %2 %3").arg(a, amount4(r.amountAt1), b));
    f.AppFormatW(QStringLiteral("%1 %2").arg(amount(r.amountAt13), r.currency2),
                 QStringLiteral("%1 %2").arg(bcdCalculus::Bcd2AscExStr(&r.amountExAt19, 2), r.currency));
    // Layouts 1 and 2 close the block with a separator of its own; other layouts leave that to
    // what follows.
    if (walk.layout == 1 || walk.layout == 2)
        f.AppendSeparator();
}

void handlef(DocumentWalk &walk, unsigned int index)
{
    const QStringList texts = walk.doc.get0x8x2(index, {40, 13});
    R7StringFormatter &f = walk.formatter;
    f.AppendSeparator();
    // The 7 is the length of the label including its blank.
    f.AppFormatIndentSecondMultiline(QStringLiteral("ZESTAW ") + textAt(texts, 0), 7);
    const QString code = textAt(texts, 1);
    if (!code.isEmpty())
        f.Append(QStringLiteral("Kod: %1").arg(code));
}

void handleg(DocumentWalk &walk, unsigned int index)
{
    const auto g = walk.doc.get0x8Dg(index);
    // The sign comes as a separate flag beside the amount, so the minus is put in front of the
    // formatted text.
    walk.formatter.AppFormatWIndent(QStringLiteral("SUMA ZESTAWU"),
                                    QStringLiteral("%1%2 ").arg(std::get<0>(g) ? QStringLiteral("-") : QString(),
                                                                amount(std::get<1>(g))),
                                    2);
}

// Starts a section according to its mark. Marks 3, 4, 5 and 7 add a separator unconditionally, 6
// adds just a caption, and unknown marks print nothing.
void handlee(DocumentWalk &walk, unsigned int index)
{
    R7StringFormatter &f = walk.formatter;
    switch (walk.doc.get0x86eD3D2(index)) {
    case 1:
    case 2:
        // After a flush the formatter is empty: the section then starts with
        // its own separator.
        if (f.lines().isEmpty())
            f.AppendSeparator();
        f.Append(walk.doc.get0x86eD3D2(index) == 1 ? QStringLiteral("OPAKOWANIA ZWROTNE WYDANIA")
                                                    : QStringLiteral("OPAKOWANIA ZWROTNE PRZYJĘCIA"));
        break;
    case 3:
        f.AppendSeparator();
        f.Append(QStringLiteral("ROZLICZENIE PŁATNOŚCI"));
        break;
    case 4:
        f.AppendSeparator();
        walk.mk(QStringLiteral("CZĘŚĆ KRAJOWA"), {256, 64, 1}, false, false, false, false, true);
        break;
    case 5:
        f.AppendSeparator();
        walk.mk(QStringLiteral("CZĘŚĆ ZAGRANICZNA"), {256, 64, 1}, false, false, false, false, true);
        break;
    case 6:
        f.Append(QStringLiteral("Sprzedawca:"));
        break;
    case 7:
        f.AppendSeparator();
        break;
    default:
        break;
    }
}

void handleq(DocumentWalk &walk, unsigned int index)
{
    const QString number = walk.doc.get0x8xG(index, 41);
    // The device flag changes the label alone; the number is laid out the same way in both cases.
    if (walk.deviceFlags & 0x80000)
        walk.formatter.AppFormatWIndentMultiline(QStringLiteral("NR KARTY"), number, 0);
    else
        walk.formatter.AppFormatWIndentMultiline(QStringLiteral("Karta rabatowa:"), number, 0);
}

void handleS(DocumentWalk &walk, unsigned int index)
{
    // A run of 'S' records yields one separator, drawn by the first of them. The index test must
    // come first, since subtracting 1 from an unsigned 0 would wrap to a huge catalog position.
    if (index > 0 && walk.doc.catalog()[index - 1].code() == 'S')
        return;
    walk.formatter.AppendSeparator();
}

void handleB5(DocumentWalk &walk, unsigned int)
{
    walk.formatter.AppendSeparator();
}

} // namespace

namespace r7docrender {

// Ties record codes to their handlers for the ordinary dispatch. Case matters: 's' prints a total,
// 'S' a separator. A new handler needs the same two parameters, even if it ignores the index as
// handleB5 does.
void addTotalsHandlers(RecordDispatch &dispatch)
{
    auto &table = dispatch.ordinary;
    table.insert('d', &handled);
    table.insert('s', &handles);
    table.insert('v', &handlev);
    table.insert('j', &handlej);
    table.insert('k', &handlek);
    table.insert('x', &handlex);
    table.insert('y', &handley);
    table.insert('r', &handler);
    table.insert('f', &handlef);
    table.insert('g', &handleg);
    table.insert('e', &handlee);
    table.insert('q', &handleq);
    table.insert('S', &handleS);
    table.insert(0xB5, &handleB5);
}

} // namespace r7docrender
