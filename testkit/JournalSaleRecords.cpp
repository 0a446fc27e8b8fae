/*
 * Turns a filled record struct into payload bytes; the struct's type selects the overload. Writers
 * that depend on the layout ask registerLayout() which of two forms to write, so an unknown layout
 * stops the test there. A field's position is simply the sum of the widths before it, so changing
 * one width or dropping one field moves everything after it. Struct members that the chosen form
 * has no place for are ignored without notice.
 */
#include "JournalSaleRecords.h"

#include "JournalPayload.h"

#include <QtGlobal>

// Every writer lays its fields out in file order, straight from the record
// tables; offsets in the comments are payload offsets.
namespace testkit {
namespace sale {

namespace {

void checkLayout(int layout)
{
    if (layout < 0 || layout > 2)
        qFatal("testkit: journal layout %d has no sale-record forms", layout);
}

// Layout 0 has a form of its own, while 1 and 2 share the other. The check comes first, so an
// invalid number is not taken for the shared form.
bool registerLayout(int layout)
{
    checkLayout(layout);
    return layout == 0;
}

// Maps 0 to 'A' and 6 to 'G' without a range check. Some records store the bare index instead, so
// the two are not interchangeable.
quint8 letter(quint8 vatIndex)
{
    return quint8('A' + vatIndex);
}

// The alternative form puts two bytes in front and so shifts the whole record by two. The offsets
// q and s in the callers' comments stand for that start: 2 in the alternative form, otherwise 0.
JournalPayload &prefix(JournalPayload &p, Form form, quint8 prefix1, quint8 prefix2)
{
    if (form == Form::Alternative)
        p.u8(prefix1).u8(prefix2);
    return p;
}

} // namespace

// The form matters only in layout 0. Sizes are 86 bytes, 79 in the alternative form, and 153 in
// layouts 1 and 2.
QByteArray payload(const RecA &r, int layout, Form form)
{
    JournalPayload p;
    p.u8(r.kind).u8(r.fiscalMark).u8(r.cancelled).u32(r.number).date(r.seconds); // 0..10
    p.text1250(r.deviceNumber, 14);                                                 // 11
    if (registerLayout(layout)) {
        // The alternative form has room for a single character of registerId; a longer one stops
        // the test in latin1(). The seven bytes saved move the later fields forward.
        const int h = form == Form::Alternative ? 1 : 8;
        p.latin1(r.registerId, h);       // 25
        p.text1250(r.cashier, 22);       // 25+h
        p.text1250(r.nip, 30);           // 47+h
        p.u8(r.printFlags);              // 77+h
    } else {
        p.latin1(r.registerId, 8);       // 25
        p.text1250(r.cashier, 32);       // 33
        p.text1250(r.nip, 30);           // 65
        p.text1250(r.nipLabel, 56);      // 95
        p.u8(r.printFlags).u8(r.flag);   // 151, 152
    }
    return p;
}

QByteArray payload(const RecD &r, int layout)
{
    JournalPayload p;
    p.u8(r.kind).date(r.seconds).u32(r.number).u8(r.flag).text1250(r.nip, 10); // 0, 1, 5, 9, 10
    // Layout 0 ends after 20 bytes; the other layouts carry three more.
    if (!registerLayout(layout))
        p.u8(r.byte20).u8(r.byte21).u8(r.byte22);
    return p;
}

// One form for all layouts, 320 bytes long.
QByteArray payload(const RecJ &r)
{
    JournalPayload p;
    p.u8(r.flag).u32(r.number);                                                        // 0, 1
    p.text1250(r.name, 80).text1250(r.pkwiu, 49).text1250(r.extraText, 50).text1250(r.code, 51); // 5, 85, 134, 184
    p.bcd6(r.price).bcd6(r.value).bcd6(r.quantity).u8(r.quantityDecimals);             // 235, 241, 247, 253
    // The index goes out as a number, not a letter, and vatRate as a ready code: 23 % must arrive
    // here as 0x2300, not as 2300.
    p.text1250(r.unit, 4).u8(r.vatIndex).u16(r.vatRate);                               // 254, 258, 259
    p.bcd6(r.gross).bcd6(r.net).bcd6(r.vatAmount);                                     // 261, 267, 273
    p.u8(r.adjustmentKind).bcd6(r.adjustmentAmount).text1250(r.adjustmentName, 34);    // 279, 280, 286
    return p;
}

// The two forms differ in order as well as in widths: 72 bytes in layout 0, 182 otherwise. The VAT
// group is a bare index in the first and a letter in the second.
QByteArray payload(const Reca &r, int layout)
{
    JournalPayload p;
    if (registerLayout(layout)) {
        // Checked ahead of the cast to quint32, which would wrap. Layout 0 has no field for the
        // number of decimals, so 1.5 is always passed as 1500.
        if (r.quantity < 0 || r.quantity > 0xFFFFFFFFLL)
            qFatal("testkit: a layout-0 quantity is an unsigned 32-bit count of thousandths");
        // bytes() neither pads nor checks, so a code of another length would change the size of
        // the record.
        if (r.articleCode.size() != 7)
            qFatal("testkit: a layout-0 article code has 7 bytes");
        p.u8(r.flag).u8(r.storno).text1250(r.name, 41).u8(r.vatIndex); // 0, 1, 2, 43
        p.bcd6(r.price).u32(quint32(r.quantity));                       // 44, 50
        p.text1250(r.unit, 5).bcd6(r.value).bytes(r.articleCode);       // 54, 59, 65
    } else {
        p.text1250(r.name, 80).u8(letter(r.vatIndex));                        // 0, 80
        p.bcd6(r.price).bcd6(r.value).bcd6(r.quantity).u8(r.quantityDecimals); // 81, 87, 93, 99
        p.text1250(r.unit, 4).text1250(r.extraText, 50).u8(r.storno);         // 100, 104, 154
        p.text1250(r.adjustmentText, 26).u8(r.adjustmentKind);                // 155, 181
    }
    return p;
}

// Byte for byte the first 155 bytes of the Reca form for layouts 1 and 2, without the adjustment
// fields. A width changed in one probably concerns the other.
QByteArray payload(const RecL &r)
{
    JournalPayload p;
    p.text1250(r.name, 80).u8(letter(r.vatIndex));                        // 0, 80
    p.bcd6(r.price).bcd6(r.value).bcd6(r.quantity).u8(r.quantityDecimals); // 81, 87, 93, 99
    p.text1250(r.unit, 4).text1250(r.extraText, 50).u8(r.storno);         // 100, 104, 154
    return p;
}

// The second amount exists only in layout 0, where the record has 41 bytes, or 43 with the prefix.
// Layouts 1 and 2 ignore the form and write 36 bytes.
QByteArray payload(const Recj &r, int layout, Form form)
{
    JournalPayload p;
    if (registerLayout(layout)) {
        prefix(p, form, r.prefix1, r.prefix2);
        p.u8(r.kind).bcd6(r.amount).text1250(r.name, 25).text1250(r.currency, 3).bcd6(r.secondAmount); // q+0..q+35
    } else {
        p.u8(r.byte1).u8(r.kind).bcd6(r.amount).text1250(r.name, 25).text1250(r.currency, 3); // 0, 1, 2, 8, 33
    }
    return p;
}

// Like Recj but with no second amount in layout 0, which makes 35 bytes there, or 37 with the
// prefix.
QByteArray payload(const Reck &r, int layout, Form form)
{
    JournalPayload p;
    if (registerLayout(layout)) {
        prefix(p, form, r.prefix1, r.prefix2);
        p.u8(r.kind).bcd6(r.amount).text1250(r.name, 25).text1250(r.currency, 3); // q+0..q+32
    } else {
        p.u8(r.byte0).u8(r.kind).bcd6(r.amount).text1250(r.name, 25).text1250(r.currency, 3);
    }
    return p;
}

// The record code matters only outside layout 0: 'Q' puts a 4-byte number in front, so b in the
// offsets is 4 for it and 0 for other codes. Sizes are 38 bytes in layout 0, otherwise 95, or 99
// for 'Q'. amount2 is written only in layout 0 and amount3 only in the others.
QByteArray payload(const RecVQ &r, int layout, char code)
{
    JournalPayload p;
    if (registerLayout(layout)) {
        p.u8(r.kind).bcd6(r.amount1).bcd6(r.amount2).text1250(r.text, 24).u8(r.flag); // 0, 1, 7, 13, 37
    } else {
        if (code == 'Q')
            p.u32(r.number);
        p.text1250(r.text, 80).u8(r.flag).u8(r.kind).bcd6(r.amount1).bcd6(r.amount3).u8(r.flag2); // b+0..b+94
    }
    return p;
}

// flag1 leads in layout 0 but follows the currency in the others, so the amounts start at offset 1
// or 0.
QByteArray payload(const Recs &r, int layout)
{
    JournalPayload p;
    if (registerLayout(layout))
        p.u8(r.flag1).bcd6(r.total).bcd6(r.secondAmount).text1250(r.currency, 3); // 0, 1, 7, 13
    else
        p.bcd6(r.total).bcd6(r.secondAmount).text1250(r.currency, 3).u8(r.flag1).u8(r.flag2); // 0, 6, 12, 15, 16
    return p;
}

// Three runs of seven, in group order: rate codes (14 bytes), taxable amounts (42) and VAT amounts
// (42), then the currency, 101 bytes in total. Values of one group are therefore not adjacent.
QByteArray payload(const Recv &r)
{
    JournalPayload p;
    for (quint16 rate : r.rates)
        p.u16(rate); // 0..12
    for (qint64 amount : r.taxable)
        p.bcd6(amount); // 14..50
    for (qint64 amount : r.vatAmount)
        p.bcd6(amount); // 56..92
    p.text1250(r.currency, 3); // 98
    return p;
}

// Amounts come before the rate codes here, the reverse of Recv. The whole is 87 bytes.
QByteArray payload(const RecB2 &r)
{
    JournalPayload p;
    p.u32(r.number);
    for (qint64 amount : r.gross)
        p.bcd6(amount); // 4..40
    for (quint16 rate : r.rates)
        p.u16(rate); // 46..58
    p.bcd6(r.total); // 60
    for (qint64 amount : r.otherTotals)
        p.bcd6(amount); // 66, 72, 78
    p.text1250(r.currency, 3); // 84
    return p;
}

QByteArray payload(const RecM &r)
{
    return JournalPayload().u8(r.kind).text1250(r.text1, 80).text1250(r.text2, 40).u8(r.byte121).u8(r.byte122);
}

QByteArray payload(const RecN &r)
{
    return JournalPayload().u8(r.byte0).u8(r.byte1).u8(r.byte2).bcd6(r.amount).u8(r.byte9);
}

// Four single bytes, then three amounts, two texts and a run of seven amounts, 98 bytes in total.
// Rech looks similar but has five leading bytes, two amounts and a narrower first text.
QByteArray payload(const RecO &r)
{
    JournalPayload p;
    for (quint8 b : r.bytes)
        p.u8(b);
    p.bcd6(r.amount4).bcd6(r.amount10).bcd6(r.amount16);  // 4, 10, 16
    p.text1250(r.text22, 25).text1250(r.text47, 9);        // 22, 47
    for (qint64 amount : r.amounts)
        p.bcd6(amount); // 56..92
    return p;
}

QByteArray payload(const RecP &r)
{
    return JournalPayload().u8(r.kind).bcd6(r.amount).u8(r.byte7).text1250(r.text, 25);
}

QByteArray payload(const RecR &r)
{
    JournalPayload p;
    p.u8(r.byte0).u8(r.byte1).bcd6(r.amount2).bcd6(r.amount8).bcd6(r.amount14).u8(r.byte20); // 0..20
    p.text1250(r.text, 25).u32(r.number46).u16(r.number50).u8(r.byte52);                       // 21, 46, 50, 52
    p.bcd6(r.amount53).bcd6(r.amount59).bcd6(r.amount65).bcd6(r.amount71);                   // 53..71
    return p;
}

// Both VAT indexes are stored as letters, side by side at 45 and 46. The record has 60 bytes.
QByteArray payload(const RecU &r)
{
    JournalPayload p;
    p.u8(r.byte0).u8(r.byte1).bcd6(r.amount2).bcd6(r.amount8).bcd6(r.amount14); // 0..14
    p.text1250(r.text, 25).u8(letter(r.vatIndex)).u8(letter(r.vatIndex2));        // 20, 45, 46
    p.bcd6(r.amount47).bcd6(r.amount53).u8(r.byte59);                             // 47, 53, 59
    return p;
}

QByteArray payload(const RecX &r)
{
    return JournalPayload().u8(r.kind).text1250(r.text, 113).u8(r.byte114).u8(r.byte115).u8(r.byte116);
}

QByteArray payload(const RecY &r)
{
    return JournalPayload().text1250(r.text, 30).u8(r.byte30);
}

// The one writer here with a length field of its own: kind, parameters, 16-bit data length, data.
// Kind 3 with 10 data bytes takes 1 + 6 + 2 + 10 = 19 bytes.
QByteArray payload(const Recb &r)
{
    size_t count = 0;
    if (r.kind == 3)
        count = 6;
    else if (r.kind == 1 || r.kind == 2)
        count = 3;
    else if (r.kind == 4)
        count = 2;
    // The kind alone fixes how many parameter bytes precede the length, so a wrong count would
    // shift the length field. Kinds other than 1 to 4 must have none.
    if (r.params.size() != count)
        qFatal("testkit: a barcode of kind %d carries %d parameter bytes", int(r.kind), int(count));
    // This guards the 16-bit length field only. JournalDocumentWriter::record() allows 65529 bytes
    // for the whole payload, so with kind 3 the data has to stay within 65520.
    if (r.data.size() > 0xFFFF)
        qFatal("testkit: barcode data too long");
    JournalPayload p;
    p.u8(quint8(r.kind));
    for (quint8 b : r.params)
        p.u8(b);
    p.u16(quint16(r.data.size())).bytes(r.data);
    return p;
}

// Layout 0 (43 bytes) has no place for amount1, byte1 and byte2; the others (61 bytes) have none
// for number and flag2. Outside layout 0 amount2 precedes amount1.
QByteArray payload(const Recc &r, int layout)
{
    JournalPayload p;
    if (registerLayout(layout)) {
        p.u8(r.flag).u8(r.flag2).text1250(r.text, 25).u32(r.number).bcd6(r.amount2).bcd6(r.amount3); // 0..37
    } else {
        p.text1250(r.text, 40).bcd6(r.amount2).bcd6(r.amount1).u8(r.byte1); // 0, 40, 46, 52
        p.bcd6(r.amount3).u8(r.byte2).u8(r.flag);                           // 53, 59, 60
    }
    return p;
}

QByteArray payload(const Recd &r, int layout)
{
    JournalPayload p;
    p.u8(r.kind).bcd6(r.amount).text1250(r.text, 3);
    // Only layouts 1 and 2 have this eleventh byte.
    if (!registerLayout(layout))
        p.u8(r.byte10);
    return p;
}

QByteArray payload(const Rech &r)
{
    JournalPayload p;
    for (quint8 b : r.bytes)
        p.u8(b);
    p.bcd6(r.amount5).bcd6(r.amount11).text1250(r.text17, 24).text1250(r.text41, 9); // 5, 11, 17, 41
    for (qint64 amount : r.amounts)
        p.bcd6(amount); // 50..86
    return p;
}

// In layouts 1 and 2 the flag sits between the amounts, moving amount2 from offset 7 to 8.
QByteArray payload(const Recn &r, int layout)
{
    JournalPayload p;
    p.u8(r.kind).bcd6(r.amount1);
    if (registerLayout(layout))
        p.bcd6(r.amount2); // 7
    else
        p.u8(r.flag).bcd6(r.amount2); // 7, 8
    return p;
}

// The last amount takes 12 bytes rather than 6, which brings the record to 31.
QByteArray payload(const Recr &r)
{
    JournalPayload p;
    p.u8(r.kind).bcd6(r.amount1).text1250(r.currency, 3).text1250(r.currency2, 3); // 0, 1, 7, 10
    p.bcd6(r.amount13).bcd12(r.amountEx19);                                        // 13, 19
    return p;
}

// Only kind-like bytes b0, b2, b3, b4, amountA, the flag and two texts occur in both forms.
// amountB belongs to layout 0 (50 bytes); b1, amountC, amountD and text3 to the others (138
// bytes). The first text is also one byte wider there.
QByteArray payload(const Recu &r, int layout)
{
    JournalPayload p;
    if (registerLayout(layout)) {
        p.u8(r.b0).u8(r.b2).u8(r.b3).u8(r.b4).bcd6(r.amountA).bcd6(r.amountB); // 0..10
        p.text1250(r.text, 24).text1250(r.text2, 9).u8(r.flag);               // 16, 40, 49
    } else {
        p.u8(r.b1).u8(r.b0).u8(r.b2).u8(r.b3).u8(r.b4);                        // 0..4
        p.bcd6(r.amountC).bcd6(r.amountD).bcd6(r.amountA).u8(r.flag);          // 5, 11, 17, 23
        p.text1250(r.text, 25).text1250(r.text2, 9).text1250(r.text3, 80);     // 24, 49, 58
    }
    return p;
}

QByteArray payload(const Recw &r)
{
    return JournalPayload().u8(r.kind).bcd6(r.amount).text1250(r.text, 24).u8(r.byte31);
}

// Layout 0 packs the rate into 4 bytes and gives the code 4, the others use 6 and 3. A rate above
// 49999999 therefore stops the test in layout 0 but is accepted in layouts 1 and 2.
QByteArray payload(const Recx &r, int layout, Form form)
{
    JournalPayload p;
    if (registerLayout(layout)) {
        prefix(p, form, r.prefix1, r.prefix2);
        p.bcd6(r.foreignAmount).bcd4(r.rate).text1250(r.code, 4); // s, s+6, s+10
        p.bcd6(r.baseAmount).text1250(r.name, 25).text1250(r.baseCurrency, 3); // s+14, s+20, s+45
    } else {
        p.bcd6(r.foreignAmount).bcd6(r.rate).text1250(r.code, 3); // 0, 6, 12
        p.bcd6(r.baseAmount).text1250(r.name, 25).text1250(r.baseCurrency, 3); // 15, 21, 46
    }
    return p;
}

// The fields and widths of Recx with the base amount moved to the front, so the two payloads are
// easily confused: both have 49 bytes in layouts 1 and 2.
QByteArray payload(const Recy &r, int layout, Form form)
{
    JournalPayload p;
    if (registerLayout(layout)) {
        prefix(p, form, r.prefix1, r.prefix2);
        p.bcd6(r.baseAmount).bcd6(r.foreignAmount).bcd4(r.rate).text1250(r.code, 4); // s, s+6, s+12, s+16
        p.text1250(r.name, 25).text1250(r.baseCurrency, 3);                           // s+20, s+45
    } else {
        p.bcd6(r.baseAmount).bcd6(r.foreignAmount).bcd6(r.rate).text1250(r.code, 3); // 0, 6, 12, 18
        p.text1250(r.name, 25).text1250(r.baseCurrency, 3);                           // 21, 46
    }
    return p;
}

QByteArray payload(const Rec8Dg &r)
{
    return JournalPayload().u8(r.byte0).bcd6(r.amount);
}

QByteArray payload(const RecB1 &r)
{
    JournalPayload p;
    // Zeros are written apart from the text so that a name over 342 bytes is still refused; a
    // single field of 399 would let it through.
    p.u8(r.kind).text1250(r.name, 342).zeros(57);  // 0, 1, 343
    p.text1250(r.address, 342).zeros(57);          // 400, 742
    p.text1250(r.nip, 20);                         // 799
    return p;
}

QByteArray payload(const RecB3 &r)
{
    return JournalPayload().u8(r.kind).u32(r.number).text1250(r.text, 40);
}

// Number and kind are swapped compared with RecB3, and the text is one byte shorter, giving 44
// bytes instead of 45.
QByteArray payload(const RecB4 &r)
{
    return JournalPayload().u32(r.number).u8(r.kind).text1250(r.text, 39);
}

QByteArray payload(const RecA5 &r)
{
    return JournalPayload().u8(r.byte0).u8(r.byte1).text1250(r.authority, 627).text1250(r.debtor, 627);
}

QByteArray payload(const RecA7 &r)
{
    return JournalPayload().u8(r.byte0).u8(r.byte1).u32(r.number2).text1250(r.text, 22).u32(r.number28);
}

// The text width is left to the caller, so the payload has textWidth + 2 bytes; a text that does
// not fit stops the test.
QByteArray payload(const RecAx &r, int textWidth)
{
    return JournalPayload().u8(r.byte0).u8(r.byte1).text1250(r.text, textWidth);
}

} // namespace sale
} // namespace testkit
