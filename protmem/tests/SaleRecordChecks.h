/*
 * Turns a sale record into a list of "member=value" texts. The record's type selects a describe
 * overload, which passes its members through SC_F; that joins the member's name to the text the
 * str overload for its type returns. Nothing is kept between calls. Entries stand in a fixed
 * order, not always byte order, and an expected list must follow it. The list does not name the
 * record type, so two types with like-named members and equal values give equal lists.
 */
#pragma once

// Text forms of the sale-record results, member by member, so that a test can
// compare a whole record at once and see which member differs.

#include "R7ProtMemFile.h"

#include <QStringList>

namespace salecheck {

// The number overloads match exact widths: a plain int converts equally well to each, so passing
// one is ambiguous and does not compile. A byte comes out as a number, 0x41 as "65" and not "A".
inline QString str(quint8 v) { return QString::number(v); }
// Signed, so the byte 0xFF reads "-1" here but "255" as a quint8.
inline QString str(qint8 v) { return QString::number(v); }
inline QString str(quint16 v) { return QString::number(v); }
inline QString str(quint32 v) { return QString::number(v); }
// The quotes make an empty text and trailing blanks visible in a failed comparison. Nothing inside
// is escaped.
inline QString str(const QString &v) { return QLatin1Char('"') + v + QLatin1Char('"'); }
inline QString str(const QByteArray &v) { return QStringLiteral("bytes:") + QString::fromLatin1(v.toHex(' ')); }
// Shows the stored bytes, not the number they stand for, so bytes that are not decimal digits are
// compared exactly too. The explicit size is needed because zero bytes may occur anywhere.
inline QString str(const tBcdVal &v)
{
    return QStringLiteral("bcd:") + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(v.data()), tBcdVal::size).toHex(' '));
}
// The separate prefix tells the two BCD types apart even where their leading bytes agree.
inline QString str(const tBcdValEx &v)
{
    return QStringLiteral("bcdex:")
        + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(v.data()), tBcdValEx::size).toHex(' '));
}
inline QString str(const datePresented &v) { return QStringLiteral("t:") + QString::number(v.GetTicks()); }
// Elements are in hex without padding, unlike the decimal str(quint16): 23 and 2300 give
// "[17,8fc]", and an empty vector gives "[]".
inline QString str(const std::vector<quint16> &v)
{
    QStringList parts;
    for (quint16 x : v)
        parts << QString::number(x, 16);
    return QStringLiteral("[") + parts.join(QLatin1Char(',')) + QStringLiteral("]");
}
// The tBcdVal overload must stay declared above this template: the type lies outside salecheck, so
// an overload added further down would not be found when the template is instantiated.
template <size_t N>
QString str(const std::array<tBcdVal, N> &v)
{
    QStringList parts;
    for (const tBcdVal &x : v)
        parts << str(x);
    return QStringLiteral("[") + parts.join(QLatin1Char(',')) + QStringLiteral("]");
}

// Works only where the record parameter is called r. A quint8 member kind holding 2 gives
// "kind=2"; renaming a member therefore also changes the text that expected lists must hold.
#define SC_F(member) (QStringLiteral(#member "=") + str(r.member))

using F = R7ProtMemFile;

// Not in byte order: printFlags comes before cashier, though shortHeaderA() has the cashier at 26
// and the flags at 78.
inline QStringList describe(const F::Record_A &r)
{
    return { SC_F(kind), SC_F(date), SC_F(number), SC_F(fiscalMark), SC_F(nip), SC_F(printFlags), SC_F(cashier),
             SC_F(registerId), SC_F(deviceNumber), SC_F(cancelled), SC_F(nipLabel), SC_F(flag) };
}
inline QStringList describe(const F::Record_D &r)
{
    return { SC_F(kind), SC_F(date), SC_F(number), SC_F(flag), SC_F(nip), SC_F(byteAt20), SC_F(byteAt21), SC_F(byteAt22) };
}
inline QStringList describe(const F::Record_J &r)
{
    return { SC_F(flag),  SC_F(number),    SC_F(name),           SC_F(pkwiu),          SC_F(extraText),
             SC_F(code),  SC_F(price),     SC_F(value),          SC_F(quantity),       SC_F(quantityDecimals),
             SC_F(unit),  SC_F(vatIndex),  SC_F(vatRate),        SC_F(gross),          SC_F(net),
             SC_F(vatAmount), SC_F(adjustmentKind), SC_F(adjustmentAmount), SC_F(adjustmentName) };
}
inline QStringList describe(const F::Record_a &r)
{
    return { SC_F(flag),       SC_F(storno),          SC_F(name),     SC_F(vatIndex),      SC_F(price),
             SC_F(quantityMilli), SC_F(quantity),     SC_F(unit),     SC_F(value),         SC_F(articleCode),
             SC_F(quantityDecimals), SC_F(extraText), SC_F(adjustmentText), SC_F(adjustmentKind) };
}
inline QStringList describe(const F::Record_L &r)
{
    return { SC_F(name), SC_F(vatIndex), SC_F(price), SC_F(quantity), SC_F(unit), SC_F(value), SC_F(quantityDecimals),
             SC_F(extraText), SC_F(storno) };
}
inline QStringList describe(const F::Record_j &r)
{
    return { SC_F(byte0), SC_F(byte1), SC_F(prefix1), SC_F(prefix2), SC_F(kind), SC_F(amount), SC_F(name),
             SC_F(currency), SC_F(secondAmount) };
}
inline QStringList describe(const F::Record_k &r)
{
    return { SC_F(byte0), SC_F(prefix1), SC_F(prefix2), SC_F(kind), SC_F(name), SC_F(amount), SC_F(currency) };
}
// The advance() fixture has bytes for amounts 1 and 3 but none for an amount 2; amount2 is listed
// all the same, so whatever it holds is compared as well.
inline QStringList describe(const F::Record_VQ &r)
{
    return { SC_F(number), SC_F(kind), SC_F(amount1), SC_F(amount2), SC_F(amount3), SC_F(text), SC_F(flag), SC_F(flag2) };
}
inline QStringList describe(const F::Record_s &r)
{
    return { SC_F(flag1), SC_F(flag2), SC_F(total), SC_F(secondAmount), SC_F(currency) };
}
inline QStringList describe(const F::Record_v &r)
{
    return { SC_F(rates), SC_F(taxable), SC_F(vatAmount), SC_F(currency) };
}
inline QStringList describe(const F::Record_0xB2 &r)
{
    return { SC_F(number), SC_F(rates), SC_F(gross), SC_F(total), SC_F(otherTotals), SC_F(currency) };
}
inline QStringList describe(const F::Record_M &r)
{
    return { SC_F(kind), SC_F(textAt1), SC_F(textAt81), SC_F(byteAt121), SC_F(byteAt122) };
}
inline QStringList describe(const F::Record_N &r)
{
    return { SC_F(byteAt0), SC_F(byteAt1), SC_F(byteAt2), SC_F(amount), SC_F(byteAt9) };
}
inline QStringList describe(const F::Record_O &r)
{
    return { SC_F(byteAt0),    SC_F(byteAt1),  SC_F(byteAt2),  SC_F(byteAt3),    SC_F(amountAt4),
             SC_F(amountAt16), SC_F(amountAt10), SC_F(textAt22), SC_F(textAt47), SC_F(amountsAt56) };
}
inline QStringList describe(const F::Record_P &r)
{
    return { SC_F(kind), SC_F(amount), SC_F(text), SC_F(byteAt7) };
}
inline QStringList describe(const F::Record_R &r)
{
    return { SC_F(byteAt0),    SC_F(byteAt1),    SC_F(amountAt2),  SC_F(amountAt8),  SC_F(amountAt14),
             SC_F(byteAt20),   SC_F(text),       SC_F(numberAt46), SC_F(numberAt50), SC_F(byteAt52),
             SC_F(amountAt53), SC_F(amountAt59), SC_F(amountAt65), SC_F(amountAt71) };
}
inline QStringList describe(const F::Record_U &r)
{
    return { SC_F(byteAt0),  SC_F(byteAt1),   SC_F(amountAt2),  SC_F(amountAt8),  SC_F(amountAt14), SC_F(text),
             SC_F(vatIndex), SC_F(vatIndex2), SC_F(amountAt47), SC_F(amountAt53), SC_F(byteAt59) };
}
inline QStringList describe(const F::Record_X &r)
{
    return { SC_F(text), SC_F(byteAt114), SC_F(byteAt115), SC_F(byteAt116), SC_F(kind) };
}
inline QStringList describe(const F::Record_Y &r)
{
    return { SC_F(byteAt30), SC_F(text) };
}
// The barcode fixtures carry six, three, two or no parameter bytes depending on the kind. All of
// p1 to p6 are listed regardless, so a parameter the kind lacks must also have the expected value.
inline QStringList describe(const F::Record_b &r)
{
    return { SC_F(kind), SC_F(data), SC_F(p1), SC_F(p2), SC_F(p3), SC_F(p4), SC_F(p5), SC_F(p6) };
}
inline QStringList describe(const F::Record_c &r)
{
    return { SC_F(flag),    SC_F(flag2),   SC_F(text),  SC_F(number), SC_F(amount1),
             SC_F(amount2), SC_F(amount3), SC_F(byte1), SC_F(byte2) };
}
inline QStringList describe(const F::Record_d &r)
{
    return { SC_F(kind), SC_F(amount), SC_F(text), SC_F(byteAt10) };
}
inline QStringList describe(const F::Record_h &r)
{
    return { SC_F(byteAt0),   SC_F(byteAt2),    SC_F(byteAt1),  SC_F(byteAt3),  SC_F(byteAt4),
             SC_F(amountAt5), SC_F(amountAt11), SC_F(textAt17), SC_F(textAt41), SC_F(amountsAt50) };
}
inline QStringList describe(const F::Record_n &r)
{
    return { SC_F(kind), SC_F(amount1), SC_F(amount2), SC_F(flag) };
}
inline QStringList describe(const F::Record_r &r)
{
    return { SC_F(kind), SC_F(currency), SC_F(amountAt1), SC_F(amountAt13), SC_F(amountExAt19), SC_F(currency2) };
}
// The relief() fixture stores b1 before b0, and amounts C, D and A at 5, 11 and 17; this list
// starts from b0 and amountA instead.
inline QStringList describe(const F::Record_u &r)
{
    return { SC_F(b0),   SC_F(b1),    SC_F(b2),   SC_F(b3),      SC_F(b4),      SC_F(amountA), SC_F(amountB),
             SC_F(text), SC_F(text2), SC_F(flag), SC_F(amountC), SC_F(amountD), SC_F(text3) };
}
inline QStringList describe(const F::Record_w &r)
{
    return { SC_F(kind), SC_F(amount), SC_F(text), SC_F(byteAt31) };
}
inline QStringList describe(const F::Record_x &r)
{
    return { SC_F(amount1), SC_F(amount2), SC_F(amount3), SC_F(name), SC_F(code), SC_F(currency) };
}
// Here code comes before name, the reverse of Record_x, so an expected list cannot be carried over
// from one to the other unchanged.
inline QStringList describe(const F::Record_y &r)
{
    return { SC_F(amount1), SC_F(amount2), SC_F(amount3), SC_F(code), SC_F(name), SC_F(currency) };
}
inline QStringList describe(const F::Record_0xB1 &r)
{
    return { SC_F(name), SC_F(address), SC_F(nip), SC_F(kind) };
}
inline QStringList describe(const F::Record_0xB3 &r)
{
    return { SC_F(text), SC_F(number), SC_F(kind) };
}
inline QStringList describe(const F::Record_0xB4 &r)
{
    return { SC_F(text), SC_F(number), SC_F(kind) };
}
inline QStringList describe(const F::Record_0xA5 &r)
{
    return { SC_F(authority), SC_F(debtor), SC_F(byteAt1), SC_F(byteAt0) };
}
inline QStringList describe(const F::Record_0xA7 &r)
{
    return { SC_F(text), SC_F(byteAt1), SC_F(byteAt0), SC_F(numberAt2), SC_F(numberAt28) };
}
inline QStringList describe(const F::Record_0xAx &r)
{
    return { SC_F(text), SC_F(byteAt1), SC_F(byteAt0) };
}
// A tuple has no member names for SC_F to spell out, so the two labels are fixed here by position.
inline QStringList describe(const std::tuple<unsigned char, tBcdVal> &r)
{
    return { QStringLiteral("byte=") + str(quint8(std::get<0>(r))), QStringLiteral("amount=") + str(std::get<1>(r)) };
}

#undef SC_F

} // namespace salecheck
