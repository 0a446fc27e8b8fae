/*
 * Checks the getters of R7ProtMemFile that read sale records out of a journal. For the round trip,
 * a case function draws field values, lets testkit write them as payload bytes and fills the
 * record the getter should return from the same values; caseFor picks the function by kind. The
 * payload then goes into a journal document, is parsed under a device layout and read back, and
 * both sides are compared as the string lists made by describe(). Other tests feed hand-made
 * fixtures or files from a Python script, to pin down lengths, cut data, odd indexes and byte
 * positions that a shared mistake in writer and case could hide.
 */
#include "R7ProtMemFile.h"
#include "SaleFixtures.h"
#include "SaleRecordChecks.h"

#include "BcdAmounts.h"
#include "Files.h"
#include "JournalDocumentWriter.h"
#include "JournalPayload.h"
#include "JournalSaleRecords.h"
#include "LogCapture.h"

#include <QtTest>

#include <cstring>
#include <functional>
#include <map>

using F = R7ProtMemFile;
using testkit::sale::Form;
using namespace salecheck;
namespace ts = testkit::sale;

namespace {

// fromHex skips characters that aren't hex digits, so the bytes may be written in groups parted by
// blanks.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Layout and flags are what the tests vary. The fourth argument follows the layout: 2 for layout
// 2, otherwise 0.
R7DeviceDescription deviceWithLayout(quint32 eclayout, quint64 flags = 0)
{
    return R7DeviceDescription(flags, 1, eclayout, eclayout == 2 ? 2 : 0, true, 1, QString(), QStringLiteral("Test"), 0);
}

// Looks at no outcome of parse(), so a document that wasn't read shows up in the catalogue or in
// what the getters return.
F parsed(const QByteArray &bytes, quint32 eclayout, quint64 flags = 0)
{
    F file;
    file.parse(bytes, deviceWithLayout(eclayout, flags));
    return file;
}

// A document holding a single record, which the getters find at index 0. Results can be joined
// with + to make a longer document, as shortHeaderInRegisterLayout does.
QByteArray record(quint16 code, const QByteArray &payload)
{
    return testkit::JournalDocumentWriter().record(code, payload).bytes();
}

// Six bytes of packed decimal digits, two to a byte: 1234 units give 00 00 00 00 12 34. Going
// through testkit's bcd6 keeps expected values in the form the payload writers use.
tBcdVal amount(qint64 units)
{
    tBcdVal v;
    const QByteArray bytes = testkit::bcd6(units);
    std::memcpy(v.data(), bytes.constData(), tBcdVal::size);
    return v;
}

// An 8-digit field: the low four bytes of a zero value.
tBcdVal amount4(qint64 units)
{
    tBcdVal v;
    const QByteArray bytes = testkit::bcd6(units).right(4);
    // Offset 2 plus four bytes fills the six-byte value to its end. 43210 becomes 00 04 32 10 in
    // bytes 2 to 5, so the result equals amount(43210) as long as the number has at most eight
    // digits.
    std::memcpy(v.data() + 2, bytes.constData(), 4);
    return v;
}

// The wide form has twelve bytes, for numbers beyond the twelve digits that tBcdVal can hold.
tBcdValEx amountEx(qint64 units)
{
    tBcdValEx v;
    const QByteArray bytes = testkit::bcd12(units);
    std::memcpy(v.data(), bytes.constData(), tBcdValEx::size);
    return v;
}

// N comes from the testkit array, so the expected array has the size of the one that was written,
// and a record field of another size doesn't compile.
template <size_t N>
std::array<tBcdVal, N> amounts(const std::array<qint64, N> &units)
{
    std::array<tBcdVal, N> out;
    for (size_t i = 0; i < N; ++i)
        out[i] = amount(units[i]);
    return out;
}

// The testkit records keep the seven rate codes in a fixed array, the records of the getters in a
// vector; the order stays the same.
std::vector<quint16> rates(const std::array<quint16, 7> &codes)
{
    return std::vector<quint16>(codes.begin(), codes.end());
}

// Widens to 64 bits first, so that the constructor taking ticks is chosen. The ticks read back
// with GetTicks() are the stored seconds, unscaled.
datePresented date(quint32 seconds)
{
    return datePresented(quint64(seconds));
}

// Distinct, non-zero field values, so that a swapped or shifted offset changes
// a value instead of hiding behind zeros. Texts fill their fields and carry a
// Polish letter.
class Values
{
public:
    // The first draw gives 0x11, the next 0x12. The value would reach 0 when 239 numbers have been
    // drawn before it (0x11 + 239 = 256), so a case must stay below that to keep its bytes
    // non-zero.
    quint8 byte() { return quint8(0x11 + m_n++); }
    // Both bytes change with each draw: the first gives 0x2201, the second 0x2302.
    quint16 u16() { return quint16(0x2100 + 0x0101 * ++m_n); }
    // Raises the upper and the lower half together, so the first draw gives 0x01030301. A read
    // that is off by a byte or takes the halves in the wrong order gives another number.
    quint32 u32() { return 0x01020300u + 0x00010001u * quint32(++m_n); }
    // The step of 86461 is a day, a minute and a second (86400 + 61), so two draws differ in date
    // and in time of day.
    quint32 seconds() { return 700000000u + 86461u * quint32(++m_n); }
    qint64 amount()
    {
        // The product is odd in its last digits so that amounts fill several digit pairs. Draws
        // whose count divides by three turn negative, which brings signed amounts into the cases:
        // the second draw gives 200013, the third -300016.
        const qint64 v = 100003 * ++m_n + 7;
        return m_n % 3 == 0 ? -v : v;
    }
    // % is applied to the product before the sum, so the result lies between 10000000 and
    // 39999999. That is positive and has exactly eight digits, as a four-byte field needs; the
    // second draw gives 12469134.
    qint64 amount8() { return 10000000 + 1234567 * ++m_n % 30000000; }
    QString text(int width)
    {
        // The first character comes from this list and the rest are capitals, so a text has no
        // blanks at its ends that trimming could take away. A first draw of width 3 gives "ĄIJ".
        // Width 1 gives the Polish letter alone.
        static const QString polish = QStringLiteral(u"ŁĄĘŚŻŹĆŃÓąęśżźćńół");
        ++m_n;
        QString t(polish.at(m_n % polish.size()));
        for (int i = 1; i < width; ++i)
            t += QChar(ushort('A' + (m_n * 7 + i) % 26));
        return t;
    }
    // Begins with U+00E9, which Latin-1 can hold, while letters such as Ą or ł from text() have no
    // Latin-1 code. The rest is lower case, so it can't be mistaken for a neighbouring text().
    QString latin1(int width)
    {
        ++m_n;
        QString t(QChar(0xE9));
        for (int i = 1; i < width; ++i)
            t += QChar(ushort('a' + (m_n * 5 + i) % 26));
        return t;
    }
    // Takes one draw per byte, so the bytes rise by one and a shifted read shows.
    QByteArray bytes(int count)
    {
        QByteArray b;
        for (int i = 0; i < count; ++i)
            b.append(char(byte()));
        return b;
    }

private:
    // Shared by all the draws. Each case function starts its own Values at 0, so its values are
    // the same on every run, and adding or moving a draw changes the values after it.
    int m_n = 0;
};

// One record kind in one layout and form: the payload the typed writer made,
// what the getter must return for it, its empty value, and the getter.
struct Case
{
    // Code under which the payload is stored in the journal; makers shared by two kinds get it as
    // an argument.
    quint16 code = 0;
    QByteArray payload;
    // Both lists come from describe(), so a mismatch can be told by the name of the member.
    QStringList expected;
    // What the getter must give for an index past the catalogue, and for several kinds also under
    // a layout it doesn't know.
    QStringList empty;
    // Hides the record type and the getter, so that roundTrip can treat all kinds alike.
    std::function<QStringList(const F &, unsigned int)> read;
};

// R is deduced from the expected record and from the getter, so pairing a record with the getter
// of another kind doesn't compile.
template <typename R>
Case makeCase(quint16 code, const QByteArray &payload, const R &expected, R (F::*getter)(unsigned int) const)
{
    // The empty reading is a value-initialised R. The lambda holds the member pointer by value and
    // can therefore outlive this call.
    return { code, payload, describe(expected), describe(R {}),
             [getter](const F &file, unsigned int i) { return describe((file.*getter)(i)); } };
}

// Layout 0 has field sets of its own for many kinds; layouts 1 and 2 share the other branch
// throughout the case functions.
bool inRegisterLayout(int layout)
{
    return layout == 0;
}

// The expected record is filled from the drawn values by member name and never from the payload,
// so the getter's offsets are what gets tested.
Case caseA(int layout, Form form)
{
    Values g;
    ts::RecA in;
    // Form::Alternative counts in layout 0 only. There the register text shrinks from eight
    // characters to one, which makes the payload 79 bytes long instead of 86.
    const bool shortForm = inRegisterLayout(layout) && form == Form::Alternative;
    in.kind = g.byte();
    in.fiscalMark = g.byte();
    in.cancelled = g.byte();
    in.number = g.u32();
    in.seconds = g.seconds();
    in.deviceNumber = g.text(14);
    in.registerId = g.latin1(shortForm ? 1 : 8);
    in.cashier = g.text(inRegisterLayout(layout) ? 22 : 32);
    in.nip = g.text(30);
    in.printFlags = g.byte();
    // Layout 0 has no place for these two. They stay at their defaults in both records, so the
    // getter must leave them empty there too.
    if (!inRegisterLayout(layout)) {
        in.nipLabel = g.text(56);
        in.flag = g.byte();
    }
    F::Record_A r;
    r.kind = in.kind;
    r.date = date(in.seconds);
    r.number = in.number;
    r.fiscalMark = in.fiscalMark;
    r.nip = in.nip;
    r.printFlags = in.printFlags;
    r.cashier = in.cashier;
    r.registerId = in.registerId;
    r.deviceNumber = in.deviceNumber;
    r.cancelled = in.cancelled;
    r.nipLabel = in.nipLabel;
    r.flag = in.flag;
    return makeCase('A', ts::payload(in, layout, form), r, &F::getA);
}

// Kind, seconds and number come first, at bytes 0, 1 to 4 and 5 to 8; dNumberAlone relies on this
// when it cuts the payload after seven bytes.
Case caseD(int layout)
{
    Values g;
    ts::RecD in;
    in.kind = g.byte();
    in.seconds = g.seconds();
    in.number = g.u32();
    in.flag = g.byte();
    in.nip = g.text(10);
    F::Record_D r;
    // Three further bytes that exist outside layout 0. In layout 0 the expected record keeps its
    // defaults for them.
    if (!inRegisterLayout(layout)) {
        in.byte20 = g.byte();
        in.byte21 = g.byte();
        in.byte22 = g.byte();
        r.byteAt20 = in.byte20;
        r.byteAt21 = in.byte21;
        r.byteAt22 = in.byte22;
    }
    r.kind = in.kind;
    r.date = date(in.seconds);
    r.number = in.number;
    r.flag = in.flag;
    r.nip = in.nip;
    return makeCase('D', ts::payload(in, layout), r, &F::getD);
}

// Takes no layout: the payload is the same in all three, and so must be the reading.
Case caseJ()
{
    Values g;
    ts::RecJ in;
    in.flag = g.byte();
    in.number = g.u32();
    in.name = g.text(80);
    in.pkwiu = g.text(49);
    in.extraText = g.text(50);
    in.code = g.text(51);
    in.price = g.amount();
    in.value = g.amount();
    in.quantity = g.amount();
    in.quantityDecimals = g.byte();
    in.unit = g.text(4);
    // Set by hand, as an index must stay within the seven VAT rates, 0 to 6; a drawn byte starts
    // at 0x11.
    in.vatIndex = 6;
    in.vatRate = g.u16();
    in.gross = g.amount();
    in.net = g.amount();
    in.vatAmount = g.amount();
    in.adjustmentKind = g.byte();
    in.adjustmentAmount = g.amount();
    in.adjustmentName = g.text(34);
    F::Record_J r;
    r.flag = in.flag;
    r.number = in.number;
    r.name = in.name;
    r.pkwiu = in.pkwiu;
    r.extraText = in.extraText;
    r.code = in.code;
    r.price = amount(in.price);
    r.value = amount(in.value);
    r.quantity = amount(in.quantity);
    r.quantityDecimals = in.quantityDecimals;
    r.unit = in.unit;
    r.vatIndex = in.vatIndex;
    r.vatRate = in.vatRate;
    r.gross = amount(in.gross);
    r.net = amount(in.net);
    r.vatAmount = amount(in.vatAmount);
    r.adjustmentKind = in.adjustmentKind;
    r.adjustmentAmount = amount(in.adjustmentAmount);
    r.adjustmentName = in.adjustmentName;
    return makeCase('J', ts::payload(in), r, &F::getJ);
}

// The two branches fill different members. What a branch leaves out stays at its default in r, so
// the comparison also fails when the getter sets a member that its layout lacks.
Case casea(int layout)
{
    Values g;
    ts::Reca in;
    F::Record_a r;
    if (inRegisterLayout(layout)) {
        in.flag = g.byte();
        in.storno = g.byte();
        in.name = g.text(41);
        in.vatIndex = g.byte();
        in.price = g.amount();
        // Fixed because this would be the sixth draw, and six divides by three: amount() would
        // give -600025, which the unsigned 32-bit thousandths can't hold.
        in.quantity = 1234567;
        in.unit = g.text(5);
        in.value = g.amount();
        in.articleCode = g.bytes(7);
        r.flag = in.flag;
        r.quantityMilli = quint32(in.quantity);
        r.articleCode = in.articleCode;
    } else {
        in.name = g.text(80);
        in.vatIndex = 5;
        in.price = g.amount();
        in.value = g.amount();
        in.quantity = g.amount();
        in.quantityDecimals = g.byte();
        in.unit = g.text(4);
        in.extraText = g.text(50);
        in.storno = g.byte();
        in.adjustmentText = g.text(26);
        in.adjustmentKind = g.byte();
        // Outside layout 0 the quantity is a packed decimal with a count of decimals of its own,
        // instead of thousandths.
        r.quantity = amount(in.quantity);
        r.quantityDecimals = in.quantityDecimals;
        r.extraText = in.extraText;
        r.adjustmentText = in.adjustmentText;
        r.adjustmentKind = in.adjustmentKind;
    }
    r.storno = in.storno;
    r.name = in.name;
    r.vatIndex = in.vatIndex;
    r.price = amount(in.price);
    r.unit = in.unit;
    r.value = amount(in.value);
    return makeCase('a', ts::payload(in, layout), r, &F::geta);
}

Case caseL()
{
    Values g;
    ts::RecL in;
    in.name = g.text(80);
    // The payload holds a letter here, which the getter turns into an index by taking 'A' away, so
    // 4 stands for 'E'. See vatLettersWrap for letters below 'A'.
    in.vatIndex = 4;
    in.price = g.amount();
    in.value = g.amount();
    in.quantity = g.amount();
    in.quantityDecimals = g.byte();
    in.unit = g.text(4);
    in.extraText = g.text(50);
    in.storno = g.byte();
    F::Record_L r;
    r.name = in.name;
    r.vatIndex = in.vatIndex;
    r.price = amount(in.price);
    r.quantity = amount(in.quantity);
    r.unit = in.unit;
    r.value = amount(in.value);
    r.quantityDecimals = in.quantityDecimals;
    r.extraText = in.extraText;
    r.storno = in.storno;
    return makeCase('L', ts::payload(in), r, &F::getL);
}

Case casej(int layout, Form form)
{
    Values g;
    ts::Recj in;
    F::Record_j r;
    if (inRegisterLayout(layout)) {
        // The longer form starts with two more bytes. In the normal form they aren't drawn, and
        // the getter must report 0 for both.
        if (form == Form::Alternative) {
            in.prefix1 = g.byte();
            in.prefix2 = g.byte();
        }
        in.secondAmount = g.amount();
        r.prefix1 = in.prefix1;
        r.prefix2 = in.prefix2;
        r.secondAmount = amount(in.secondAmount);
    } else {
        // Outside layout 0 there is one leading byte and no second amount, so prefix1, prefix2 and
        // secondAmount are expected at their defaults.
        in.byte1 = g.byte();
        r.byte1 = in.byte1;
    }
    in.kind = g.byte();
    in.amount = g.amount();
    in.name = g.text(25);
    in.currency = g.text(3);
    r.kind = in.kind;
    r.amount = amount(in.amount);
    r.name = in.name;
    r.currency = in.currency;
    return makeCase('j', ts::payload(in, layout, form), r, &F::getj);
}

// Built like casej, with two differences: layout 0 has no second amount, and the leading byte of
// the other layouts is reported as byte0, not byte1.
Case casek(int layout, Form form)
{
    Values g;
    ts::Reck in;
    F::Record_k r;
    if (inRegisterLayout(layout)) {
        if (form == Form::Alternative) {
            in.prefix1 = g.byte();
            in.prefix2 = g.byte();
        }
        r.prefix1 = in.prefix1;
        r.prefix2 = in.prefix2;
    } else {
        in.byte0 = g.byte();
        r.byte0 = in.byte0;
    }
    in.kind = g.byte();
    in.amount = g.amount();
    in.name = g.text(25);
    in.currency = g.text(3);
    r.kind = in.kind;
    r.amount = amount(in.amount);
    r.name = in.name;
    r.currency = in.currency;
    return makeCase('k', ts::payload(in, layout, form), r, &F::getk);
}

// One record type and one getter serve both codes. The writer is told the code, because the number
// exists under 'Q' alone and its four bytes shift what follows.
Case caseVQ(int layout, char code)
{
    Values g;
    ts::RecVQ in;
    F::Record_VQ r;
    in.kind = g.byte();
    in.amount1 = g.amount();
    in.flag = g.byte();
    if (inRegisterLayout(layout)) {
        in.amount2 = g.amount();
        in.text = g.text(24);
        r.amount2 = amount(in.amount2);
    } else {
        // Drawn under 'V' as well, where no number is expected, so that both codes get the same
        // values in the later fields.
        in.number = g.u32();
        in.amount3 = g.amount();
        in.text = g.text(80);
        in.flag2 = g.byte();
        if (code == 'Q')
            r.number = in.number;
        r.amount3 = amount(in.amount3);
        r.flag2 = in.flag2;
    }
    r.kind = in.kind;
    r.amount1 = amount(in.amount1);
    r.text = in.text;
    r.flag = in.flag;
    return makeCase(quint16(code), ts::payload(in, layout, code), r, &F::getVQ);
}

Case caseTotals(int layout)
{
    Values g;
    ts::Recs in;
    in.flag1 = g.byte();
    in.total = g.amount();
    in.secondAmount = g.amount();
    in.currency = g.text(3);
    F::Record_s r;
    if (inRegisterLayout(layout)) {
        // Layout 0 stores no second flag, yet the getter must report 1 there rather than 0.
        r.flag2 = 1;
    } else {
        in.flag2 = g.byte();
        r.flag2 = in.flag2;
    }
    r.flag1 = in.flag1;
    r.total = amount(in.total);
    r.secondAmount = amount(in.secondAmount);
    r.currency = in.currency;
    return makeCase('s', ts::payload(in, layout), r, &F::gets);
}

// Seven rounds of rate, taxable amount and VAT amount, then the currency. Since a round takes
// three draws, the sign pattern repeats from round to round, while the values keep growing.
Case casev()
{
    Values g;
    ts::Recv in;
    for (int i = 0; i < 7; ++i) {
        in.rates[i] = g.u16();
        in.taxable[i] = g.amount();
        in.vatAmount[i] = g.amount();
    }
    in.currency = g.text(3);
    F::Record_v r;
    r.rates = rates(in.rates);
    r.taxable = amounts(in.taxable);
    r.vatAmount = amounts(in.vatAmount);
    r.currency = in.currency;
    return makeCase('v', ts::payload(in), r, &F::getv);
}

// The loop over otherTotals goes by reference and fills the array in place, whatever its size;
// amounts() then takes that size over.
Case caseB2()
{
    Values g;
    ts::RecB2 in;
    in.number = g.u32();
    for (int i = 0; i < 7; ++i) {
        in.rates[i] = g.u16();
        in.gross[i] = g.amount();
    }
    in.total = g.amount();
    for (qint64 &t : in.otherTotals)
        t = g.amount();
    in.currency = g.text(3);
    F::Record_0xB2 r;
    r.number = in.number;
    r.rates = rates(in.rates);
    r.gross = amounts(in.gross);
    r.total = amount(in.total);
    r.otherTotals = amounts(in.otherTotals);
    r.currency = in.currency;
    return makeCase(0xB2, ts::payload(in), r, &F::get0xB2);
}

Case caseM()
{
    Values g;
    // In a braced list the draws run from left to right, unlike function arguments, so the values
    // are the same with every compiler. The brace lists further down rely on this as well.
    ts::RecM in { g.byte(), g.text(80), g.text(40), g.byte(), g.byte() };
    F::Record_M r { in.kind, in.text1, in.text2, in.byte121, in.byte122 };
    return makeCase('M', ts::payload(in), r, &F::getM);
}

// The amount takes bytes 3 to 8, which puts the last byte at 9, as its name says.
Case caseN()
{
    Values g;
    ts::RecN in { g.byte(), g.byte(), g.byte(), g.amount(), g.byte() };
    F::Record_N r { in.byte0, in.byte1, in.byte2, amount(in.amount), in.byte9 };
    return makeCase('N', ts::payload(in), r, &F::getN);
}

// Members are named after their offsets and the fields lie back to back: four bytes, amounts at 4,
// 10 and 16, 25 characters from 22, nine from 47, and the array from 56. A changed width would
// move everything behind it.
Case caseO()
{
    Values g;
    ts::RecO in;
    in.bytes = { g.byte(), g.byte(), g.byte(), g.byte() };
    in.amount4 = g.amount();
    in.amount10 = g.amount();
    in.amount16 = g.amount();
    in.text22 = g.text(25);
    in.text47 = g.text(9);
    for (qint64 &a : in.amounts)
        a = g.amount();
    F::Record_O r;
    r.byteAt0 = in.bytes[0];
    r.byteAt1 = in.bytes[1];
    r.byteAt2 = in.bytes[2];
    r.byteAt3 = in.bytes[3];
    r.amountAt4 = amount(in.amount4);
    r.amountAt16 = amount(in.amount16);
    r.amountAt10 = amount(in.amount10);
    r.textAt22 = in.text22;
    r.textAt47 = in.text47;
    r.amountsAt56 = amounts(in.amounts);
    return makeCase('O', ts::payload(in), r, &F::getO);
}

Case caseP()
{
    Values g;
    ts::RecP in { g.byte(), g.amount(), g.byte(), g.text(25) };
    // The record lists the text before byte7, the payload has it after. Brace lists go by member
    // order, so this one mustn't be copied from the line above.
    F::Record_P r { in.kind, amount(in.amount), in.text, in.byte7 };
    return makeCase('P', ts::payload(in), r, &F::getP);
}

// The offsets in the names add up: text at 21 with 25 characters ends before number46, two bytes
// at 50 end before byte52, and four amounts of six bytes run from 53 to 76.
Case caseR()
{
    Values g;
    ts::RecR in;
    in.byte0 = g.byte();
    in.byte1 = g.byte();
    in.amount2 = g.amount();
    in.amount8 = g.amount();
    in.amount14 = g.amount();
    in.byte20 = g.byte();
    in.text = g.text(25);
    in.number46 = g.u32();
    in.number50 = g.u16();
    in.byte52 = g.byte();
    in.amount53 = g.amount();
    in.amount59 = g.amount();
    in.amount65 = g.amount();
    in.amount71 = g.amount();
    F::Record_R r { in.byte0,          in.byte1,          amount(in.amount2),  amount(in.amount8), amount(in.amount14),
                    in.byte20,         in.text,           in.number46,         in.number50,        in.byte52,
                    amount(in.amount53), amount(in.amount59), amount(in.amount65), amount(in.amount71) };
    return makeCase('R', ts::payload(in), r, &F::getR);
}

Case caseU()
{
    Values g;
    ts::RecU in;
    in.byte0 = g.byte();
    in.byte1 = g.byte();
    in.amount2 = g.amount();
    in.amount8 = g.amount();
    in.amount14 = g.amount();
    in.text = g.text(25);
    // Two different indexes within 0 to 6, so a getter that swaps the two bytes is caught.
    in.vatIndex = 2;
    in.vatIndex2 = 6;
    in.amount47 = g.amount();
    in.amount53 = g.amount();
    in.byte59 = g.byte();
    F::Record_U r { in.byte0,   in.byte1,     amount(in.amount2),  amount(in.amount8),  amount(in.amount14), in.text,
                    in.vatIndex, in.vatIndex2, amount(in.amount47), amount(in.amount53), in.byte59 };
    return makeCase('U', ts::payload(in), r, &F::getU);
}

Case caseX()
{
    Values g;
    ts::RecX in { g.byte(), g.text(113), g.byte(), g.byte(), g.byte() };
    // The kind comes first in the payload but last in the record. The text fills bytes 1 to 113,
    // so the three bytes follow at 114, 115 and 116.
    F::Record_X r { in.text, in.byte114, in.byte115, in.byte116, in.kind };
    return makeCase('X', ts::payload(in), r, &F::getX);
}

Case caseY()
{
    Values g;
    ts::RecY in { g.text(30), g.byte() };
    // Again the record's order is the reverse of the payload's: the byte at 30 first, then the
    // text.
    F::Record_Y r { in.byte30, in.text };
    return makeCase('Y', ts::payload(in), r, &F::getY);
}

Case caseb()
{
    Values g;
    ts::Recb in;
    // Of the kinds tested here, 3 is the one whose six parameters are all read from the payload;
    // barcodeParameters covers kinds where some have fixed values.
    in.kind = 3;
    in.params = { g.byte(), g.byte(), g.byte(), g.byte(), g.byte(), g.byte() };
    // The data is raw bytes, here with a two-byte UTF-8 letter and control codes, and must come
    // back unchanged. The '?' also ends the \x82 escape, which would swallow a hex digit standing
    // there.
    in.data = "https://e.example/\xc5\x82?" + g.bytes(5);
    F::Record_b r;
    r.kind = 3;
    r.data = in.data;
    r.p1 = in.params[0];
    r.p2 = in.params[1];
    r.p3 = in.params[2];
    r.p4 = in.params[3];
    // The fifth stored byte is p6 and the sixth p5. Putting them in numerical order would break
    // the test.
    r.p6 = in.params[4];
    r.p5 = in.params[5];
    return makeCase('b', ts::payload(in), r, &F::getb);
}

// Layout 0 has 25 characters and a number, the other layouts 40 characters, a first amount and two
// bytes. The last two amounts exist in both, so they are drawn after the branch.
Case casec(int layout)
{
    Values g;
    ts::Recc in;
    F::Record_c r;
    if (inRegisterLayout(layout)) {
        in.flag = g.byte();
        in.flag2 = g.byte();
        in.text = g.text(25);
        in.number = g.u32();
        r.flag2 = in.flag2;
        r.number = in.number;
    } else {
        in.text = g.text(40);
        in.amount1 = g.amount();
        in.byte1 = g.byte();
        in.byte2 = g.byte();
        in.flag = g.byte();
        r.amount1 = amount(in.amount1);
        r.byte1 = in.byte1;
        r.byte2 = in.byte2;
    }
    in.amount2 = g.amount();
    in.amount3 = g.amount();
    r.flag = in.flag;
    r.text = in.text;
    r.amount2 = amount(in.amount2);
    r.amount3 = amount(in.amount3);
    return makeCase('c', ts::payload(in, layout), r, &F::getc);
}

Case cased(int layout)
{
    Values g;
    ts::Recd in { g.byte(), g.amount(), g.text(3), 0 };
    F::Record_d r { in.kind, amount(in.amount), in.text, 0 };
    // Kind, amount and three characters take 1 + 6 + 3 = 10 bytes, so the extra byte stands at 10.
    // Layout 0 ends before it, and the getter must give 0.
    if (!inRegisterLayout(layout))
        r.byteAt10 = in.byte10 = g.byte();
    return makeCase('d', ts::payload(in, layout), r, &F::getd);
}

// Back to back like caseO: five bytes, amounts at 5 and 11, 24 characters from 17, nine from 41,
// and the array from 50.
Case caseh()
{
    Values g;
    ts::Rech in;
    in.bytes = { g.byte(), g.byte(), g.byte(), g.byte(), g.byte() };
    in.amount5 = g.amount();
    in.amount11 = g.amount();
    in.text17 = g.text(24);
    in.text41 = g.text(9);
    for (qint64 &a : in.amounts)
        a = g.amount();
    F::Record_h r;
    r.byteAt0 = in.bytes[0];
    r.byteAt1 = in.bytes[1];
    r.byteAt2 = in.bytes[2];
    r.byteAt3 = in.bytes[3];
    r.byteAt4 = in.bytes[4];
    r.amountAt5 = amount(in.amount5);
    r.amountAt11 = amount(in.amount11);
    r.textAt17 = in.text17;
    r.textAt41 = in.text41;
    r.amountsAt50 = amounts(in.amounts);
    return makeCase('h', ts::payload(in), r, &F::geth);
}

Case casen(int layout)
{
    Values g;
    ts::Recn in { g.byte(), g.amount(), g.amount(), 0 };
    F::Record_n r { in.kind, amount(in.amount1), amount(in.amount2), 0 };
    // The closing flag is missing in layout 0, where 0 is expected.
    if (!inRegisterLayout(layout))
        r.flag = in.flag = g.byte();
    return makeCase('n', ts::payload(in, layout), r, &F::getn);
}

Case caser()
{
    Values g;
    // Fifteen digits and a sign, more than the six-byte amounts can hold, so a getter reading the
    // wide field as a narrow one would fail. It starts at 19: 1 + 6 + 3 + 3 + 6.
    ts::Recr in { g.byte(), g.amount(), g.text(3), g.text(3), g.amount(), -123456789012345 };
    F::Record_r r { in.kind, in.currency, amount(in.amount1), amount(in.amount13), amountEx(in.amountEx19), in.currency2 };
    return makeCase('r', ts::payload(in), r, &F::getr);
}

Case caseu(int layout)
{
    Values g;
    ts::Recu in;
    F::Record_u r;
    in.b0 = g.byte();
    in.b2 = g.byte();
    in.b3 = g.byte();
    in.b4 = g.byte();
    // Amounts A and D are fixed, because the getter works out amount B from them and the expected
    // result should stay small and positive.
    in.amountA = 250;
    in.flag = g.byte();
    if (inRegisterLayout(layout)) {
        // In layout 0 amount B is a stored field and is read as it stands.
        in.amountB = g.amount();
        in.text = g.text(24);
        in.text2 = g.text(9);
        r.amountB = amount(in.amountB);
    } else {
        in.b1 = g.byte();
        in.amountC = g.amount();
        in.amountD = 1000;
        in.text = g.text(25);
        in.text2 = g.text(9);
        in.text3 = g.text(80);
        r.b1 = in.b1;
        // b0 is the first draw, 0x11, so the difference applies: 1000 - 250 = 750. With b0 at 0 it
        // would be the sum, 1250.
        r.amountB = amount(in.amountD - in.amountA); // b0 is set
        r.amountC = amount(in.amountC);
        r.amountD = amount(in.amountD);
        r.text3 = in.text3;
    }
    r.b0 = in.b0;
    r.b2 = in.b2;
    r.b3 = in.b3;
    r.b4 = in.b4;
    r.amountA = amount(in.amountA);
    r.text = in.text;
    r.text2 = in.text2;
    r.flag = in.flag;
    return makeCase('u', ts::payload(in, layout), r, &F::getu);
}

// Kind, amount and 24 characters take 1 + 6 + 24 = 31 bytes, hence byte31.
Case casew()
{
    Values g;
    ts::Recw in { g.byte(), g.amount(), g.text(24), g.byte() };
    F::Record_w r { in.kind, amount(in.amount), in.text, in.byte31 };
    return makeCase('w', ts::payload(in), r, &F::getw);
}

Case casex(int layout, Form form)
{
    Values g;
    ts::Recx in;
    F::Record_x r;
    const bool reg = inRegisterLayout(layout);
    if (reg && form == Form::Alternative) {
        in.prefix1 = g.byte();
        in.prefix2 = g.byte();
    }
    in.foreignAmount = g.amount();
    // Layout 0 keeps the rate in four bytes, so it needs a positive number of at most eight
    // digits; the other layouts use a full six-byte amount.
    in.rate = reg ? g.amount8() : g.amount();
    in.code = g.text(reg ? 4 : 3);
    in.baseAmount = g.amount();
    in.name = g.text(25);
    in.baseCurrency = g.text(3);
    r.amount1 = amount(in.foreignAmount);
    // The four-byte rate must come back widened to a full value with zeros in front. Here the rate
    // is amount2; in the 'y' record it is amount3.
    r.amount2 = reg ? amount4(in.rate) : amount(in.rate);
    r.amount3 = amount(in.baseAmount);
    r.name = in.name;
    r.code = in.code;
    r.currency = in.baseCurrency;
    return makeCase('x', ts::payload(in, layout, form), r, &F::getx);
}

Case casey(int layout, Form form)
{
    Values g;
    ts::Recy in;
    F::Record_y r;
    const bool reg = inRegisterLayout(layout);
    if (reg && form == Form::Alternative) {
        in.prefix1 = g.byte();
        in.prefix2 = g.byte();
    }
    // The base amount leads here, before the foreign amount and the rate, so amount1 to amount3
    // mean other things than in casex.
    in.baseAmount = g.amount();
    in.foreignAmount = g.amount();
    in.rate = reg ? g.amount8() : g.amount();
    in.code = g.text(reg ? 4 : 3);
    in.name = g.text(25);
    in.baseCurrency = g.text(3);
    r.amount1 = amount(in.baseAmount);
    r.amount2 = amount(in.foreignAmount);
    r.amount3 = reg ? amount4(in.rate) : amount(in.rate);
    r.code = in.code;
    r.name = in.name;
    r.currency = in.baseCurrency;
    return makeCase('y', ts::payload(in, layout, form), r, &F::gety);
}

Case case8Dg(quint16 code)
{
    Values g;
    ts::Rec8Dg in { g.byte(), g.amount() };
    // This getter returns a tuple, not a struct, and the type must match it exactly for makeCase
    // to deduce R. The codes 'g' and 0x8D share it.
    return makeCase(code, ts::payload(in), std::tuple<unsigned char, tBcdVal>(in.byte0, amount(in.amount)), &F::get0x8Dg);
}

Case caseB1()
{
    Values g;
    ts::RecB1 in { g.byte(), g.text(342), g.text(342), g.text(20) };
    // The kind moves from first place in the testkit record to last in this one.
    F::Record_0xB1 r { in.name, in.address, in.nip, in.kind };
    return makeCase(0xB1, ts::payload(in), r, &F::get0xB1);
}

Case caseB3()
{
    Values g;
    // Kind first, then number; caseB4 has these two the other way round, though the records of the
    // getters list both alike.
    ts::RecB3 in { g.byte(), g.u32(), g.text(40) };
    F::Record_0xB3 r { in.text, in.number, in.kind };
    return makeCase(0xB3, ts::payload(in), r, &F::get0xB3);
}

Case caseB4()
{
    Values g;
    ts::RecB4 in { g.u32(), g.byte(), g.text(39) };
    F::Record_0xB4 r { in.text, in.number, in.kind };
    return makeCase(0xB4, ts::payload(in), r, &F::get0xB4);
}

Case caseA5()
{
    Values g;
    ts::RecA5 in { g.byte(), g.byte(), g.text(627), g.text(627) };
    // byte1 comes before byte0 in this record. Both have the same type, so a swap compiles and
    // shows in the comparison alone.
    F::Record_0xA5 r { in.authority, in.debtor, in.byte1, in.byte0 };
    return makeCase(0xA5, ts::payload(in), r, &F::get0xA5);
}

Case caseA7()
{
    // The offsets behind the names: two bytes, number2 at 2, 22 characters from 6, and number28
    // after them.
    Values g;
    ts::RecA7 in { g.byte(), g.byte(), g.u32(), g.text(22), g.u32() };
    F::Record_0xA7 r { in.text, in.byte1, in.byte0, in.number2, in.number28 };
    return makeCase(0xA7, ts::payload(in), r, &F::get0xA7);
}

// Built by hand because get0xAx also takes the text width, so its signature doesn't fit makeCase.
// The same width is used for writing and for reading.
Case caseAx(quint16 code, int width)
{
    Values g;
    ts::RecAx in { g.byte(), g.byte(), g.text(width) };
    F::Record_0xAx r { in.text, in.byte1, in.byte0 };
    Case c;
    c.code = code;
    c.payload = ts::payload(in, width);
    c.expected = describe(r);
    c.empty = describe(F::Record_0xAx {});
    c.read = [width](const F &file, unsigned int i) { return describe(file.get0xAx(i, width)); };
    return c;
}

Case caseFor(const QString &kind, int layout, Form form)
{
    // Keys differ by case: "A" and "a" are separate kinds. The map holds functions, so only the
    // case asked for is built.
    const std::map<QString, std::function<Case()>> makers {
        { "A", [=] { return caseA(layout, form); } },   { "D", [=] { return caseD(layout); } },
        { "J", [] { return caseJ(); } },                 { "a", [=] { return casea(layout); } },
        { "L", [] { return caseL(); } },                 { "j", [=] { return casej(layout, form); } },
        { "k", [=] { return casek(layout, form); } },   { "Q", [=] { return caseVQ(layout, 'Q'); } },
        { "V", [=] { return caseVQ(layout, 'V'); } },   { "s", [=] { return caseTotals(layout); } },
        { "v", [] { return casev(); } },                 { "0xB2", [] { return caseB2(); } },
        { "M", [] { return caseM(); } },                 { "N", [] { return caseN(); } },
        { "O", [] { return caseO(); } },                 { "P", [] { return caseP(); } },
        { "R", [] { return caseR(); } },                 { "U", [] { return caseU(); } },
        { "X", [] { return caseX(); } },                 { "Y", [] { return caseY(); } },
        { "b", [] { return caseb(); } },                 { "c", [=] { return casec(layout); } },
        { "d", [=] { return cased(layout); } },         { "h", [] { return caseh(); } },
        { "n", [=] { return casen(layout); } },         { "r", [] { return caser(); } },
        { "u", [=] { return caseu(layout); } },         { "w", [] { return casew(); } },
        { "x", [=] { return casex(layout, form); } },   { "y", [=] { return casey(layout, form); } },
        { "g", [] { return case8Dg('g'); } },            { "0x8D", [] { return case8Dg(0x8D); } },
        { "0xB1", [] { return caseB1(); } },             { "0xB3", [] { return caseB3(); } },
        { "0xB4", [] { return caseB4(); } },             { "0xA5", [] { return caseA5(); } },
        { "0xA7", [] { return caseA7(); } },             { "0xA4", [] { return caseAx(0xA4, 300); } },
        { "0xAA", [] { return caseAx(0xAA, 1); } },
    };
    const auto it = makers.find(kind);
    // A kind listed in allKinds() without an entry above ends the whole run here, instead of
    // passing with nothing tested.
    if (it == makers.end())
        qFatal("no sale-record case named %s", qPrintable(kind));
    return it->second();
}

// Kinds whose layout-0 form depends on the record length.
bool hasForms(const QString &kind)
{
    // Must name the kinds whose maker takes a form; one left out would not get its other length
    // tested by roundTrip.
    return kind == "A" || kind == "j" || kind == "k" || kind == "x" || kind == "y";
}

// Drives the rows of roundTrip. A new kind needs an entry here and one in caseFor; with the second
// alone, no row would use it.
const QStringList &allKinds()
{
    static const QStringList kinds { "A", "D", "J", "a", "L", "j", "k", "Q", "V", "s", "v", "0xB2", "M",
                                     "N", "O", "P", "R", "U", "X", "Y", "b", "c", "d", "h", "n", "r",
                                     "u", "w", "x", "y", "g", "0x8D", "0xB1", "0xB3", "0xB4", "0xA5", "0xA7",
                                     "0xA4", "0xAA" };
    return kinds;
}


// The values make_sale_records.py writes, as testkit payloads and as the
// records the getters must return.
struct PythonCase
{
    quint16 code = 0;
    // The branches for J, j and v leave this at 0.
    int layout = 0;
    // The same values as written by testkit, to be compared byte for byte with the file.
    QByteArray written;
    QStringList expected;
    // Takes no index, as the record is alone in its document and sits at 0.
    std::function<QStringList(const F &)> read;
};

PythonCase pythonCase(const QString &file)
{
    PythonCase c;
    // The comparison is case-sensitive, which keeps sale-A- apart from sale-a-. Values set below
    // must match the script's, because the written bytes are compared as well.
    if (file.startsWith(QLatin1String("sale-A-"))) {
        c.code = 'A';
        c.layout = file.contains(QLatin1String("layout0")) ? 0 : 1;
        ts::RecA in;
        in.kind = 1;
        in.fiscalMark = 1;
        in.number = 1234;
        in.seconds = 800000000;
        in.deviceNumber = QStringLiteral("ABC12345678901");
        in.registerId = QStringLiteral("KASA 1");
        in.cashier = QStringLiteral(u"Zażółć");
        in.nip = QStringLiteral("5260001246");
        in.printFlags = 3;
        F::Record_A r;
        if (c.layout == 1) {
            in.nipLabel = QStringLiteral(u"NIP nabywcy (gęś)");
            in.flag = 7;
            r.nipLabel = in.nipLabel;
            r.flag = in.flag;
        }
        c.written = ts::payload(in, c.layout);
        r.kind = 1;
        r.date = date(800000000);
        r.number = 1234;
        r.fiscalMark = 1;
        r.nip = in.nip;
        r.printFlags = 3;
        r.cashier = in.cashier;
        r.registerId = in.registerId;
        r.deviceNumber = in.deviceNumber;
        c.expected = describe(r);
        c.read = [](const F &f) { return describe(f.getA(0)); };
    } else if (file.startsWith(QLatin1String("sale-a-"))) {
        c.code = 'a';
        c.layout = file.contains(QLatin1String("layout0")) ? 0 : 1;
        ts::Reca in;
        in.name = QStringLiteral(u"Chleb żytni");
        in.vatIndex = 1;
        // The numbers fit together: a price of 450 times 1500 thousandths gives the value 675.
        in.price = 450;
        in.value = 675;
        in.quantity = 1500;
        F::Record_a r;
        r.name = in.name;
        r.vatIndex = 1;
        r.price = amount(450);
        r.value = amount(675);
        // The same quantity of 1500 is expected as plain thousandths in layout 0, and as a decimal
        // value with three decimals in layout 1.
        if (c.layout == 0) {
            in.flag = 2;
            in.unit = QStringLiteral("szt.");
            in.articleCode = hex("59 01 23 45 67 89 00");
            r.flag = 2;
            r.quantityMilli = 1500;
            r.articleCode = in.articleCode;
        } else {
            in.quantityDecimals = 3;
            in.unit = QStringLiteral("kg");
            in.extraText = QStringLiteral(u"świeży");
            in.adjustmentText = QStringLiteral("Rabat 10%");
            in.adjustmentKind = 1;
            r.quantity = amount(1500);
            r.quantityDecimals = 3;
            r.extraText = in.extraText;
            r.adjustmentText = in.adjustmentText;
            r.adjustmentKind = 1;
        }
        r.unit = in.unit;
        c.written = ts::payload(in, c.layout);
        c.expected = describe(r);
        c.read = [](const F &f) { return describe(f.geta(0)); };
    } else if (file == QLatin1String("sale-J.bin")) {
        c.code = 'J';
        ts::RecJ in;
        in.flag = 1;
        in.number = 7;
        in.name = QStringLiteral(u"Usługa");
        in.pkwiu = QStringLiteral("62.01.11");
        in.extraText = QStringLiteral("dodatkowy");
        in.code = QStringLiteral("5901234123457");
        in.price = 10000;
        in.value = 20000;
        in.quantity = 2000;
        in.quantityDecimals = 3;
        in.unit = QStringLiteral("szt");
        in.vatIndex = 0;
        in.vatRate = 0x2300;
        // Gross is the sum of net and VAT, 16260 + 3740 = 20000, and also the price of 10000 times
        // 2000 thousandths.
        in.gross = 20000;
        in.net = 16260;
        in.vatAmount = 3740;
        in.adjustmentKind = 1;
        in.adjustmentAmount = 500;
        in.adjustmentName = QStringLiteral("Rabat");
        c.written = ts::payload(in);
        // Listed in the member order of Record_J. Many neighbours have the same type, so a slip
        // here would compile.
        F::Record_J r { 1,           7,           in.name,        in.pkwiu,     in.extraText, in.code, amount(10000),
                        amount(20000), amount(2000), 3,             in.unit,      0,            0x2300,  amount(20000),
                        amount(16260), amount(3740), 1,             amount(500),  in.adjustmentName };
        c.expected = describe(r);
        c.read = [](const F &f) { return describe(f.getJ(0)); };
    } else if (file == QLatin1String("sale-j-layout0.bin")) {
        c.code = 'j';
        ts::Recj in;
        in.kind = 2;
        in.amount = 2000;
        in.name = QStringLiteral(u"Karta płatnicza");
        in.currency = QStringLiteral("PLN");
        // Negative, so the sign of the second amount is checked too.
        in.secondAmount = -1000;
        c.written = ts::payload(in, 0);
        F::Record_j r;
        r.kind = 2;
        r.amount = amount(2000);
        r.name = in.name;
        r.currency = in.currency;
        r.secondAmount = amount(-1000);
        c.expected = describe(r);
        c.read = [](const F &f) { return describe(f.getj(0)); };
    } else {
        // Any other name ends up here; among the rows of pythonMadePayloads_data that is
        // sale-v.bin.
        c.code = 'v';
        ts::Recv in;
        in.rates = { 0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF };
        in.taxable = { 12300, 5400, 1050, 700, 300, 0, 0 };
        in.vatAmount = { 2300, 400, 50, 0, 0, 0, 0 };
        in.currency = QStringLiteral("PLN");
        c.written = ts::payload(in);
        F::Record_v r;
        r.rates = rates(in.rates);
        r.taxable = amounts(in.taxable);
        r.vatAmount = amounts(in.vatAmount);
        r.currency = in.currency;
        c.expected = describe(r);
        c.read = [](const F &f) { return describe(f.getv(0)); };
    }
    return c;
}

} // namespace

// Lets Form be a column of test data and be fetched with QFETCH. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Form)

class ProtMemFileSaleTest : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("layout");
        QTest::addColumn<Form>("form");
        QTest::addColumn<bool>("pastEnd");
        for (const QString &kind : allKinds()) {
            // Kinds whose maker ignores the layout run in all three as well, which shows that
            // their getter doesn't depend on it. With 39 kinds this makes 117 rows, plus five for
            // the other lengths and 39 past the end.
            for (int layout = 0; layout <= 2; ++layout) {
                QTest::addRow("%s layout %d", qPrintable(kind), layout) << kind << layout << Form::Normal << false;
                if (layout == 0 && hasForms(kind))
                    QTest::addRow("%s layout 0 other length", qPrintable(kind))
                        << kind << layout << Form::Alternative << false;
            }
            QTest::addRow("%s past the end", qPrintable(kind)) << kind << 1 << Form::Normal << true;
        }
    }

    // Written field by field by testkit, read back member by member. The record
    // sits between two others, so an index slip reads a wrong record.
    void roundTrip()
    {
        QFETCH(QString, kind);
        QFETCH(int, layout);
        QFETCH(Form, form);
        QFETCH(bool, pastEnd);
        const Case c = caseFor(kind, layout, form);
        testkit::JournalDocumentWriter w;
        // The record behind is filled with 0xEE, so a getter reading beyond its own record picks
        // up something other than zeros.
        w.record(0x80, hex("01 00 00 00 10 00 02")).record(c.code, c.payload).record('Z', QByteArray(40, '\xEE'));
        const F file = parsed(w.bytes(), quint32(layout));
        QCOMPARE(file.catalog().size(), size_t(3));
        // With three records, index 3 is the first one that doesn't exist, and index 1 is the
        // record under test.
        QCOMPARE(c.read(file, pastEnd ? 3u : 1u), pastEnd ? c.empty : c.expected);
        // The largest index: a bounds check that adds 1 before comparing would wrap to 0 and let
        // it through.
        QCOMPARE(c.read(file, 0xFFFFFFFFu), c.empty);
    }

    // The number of 'D' alone, as getD gives it: whole, cut inside the number
    // (the missing bytes read as 0), and at an index past the catalogue.
    void dNumberAlone_data()
    {
        QTest::addColumn<int>("payloadBytes");
        QTest::addColumn<unsigned>("index");
        QTest::addRow("whole") << -1 << 1u;
        // The number takes bytes 5 to 8, so seven bytes keep its upper half.
        QTest::addRow("cut in the number") << 7 << 1u;
        QTest::addRow("past the end") << -1 << 3u;
    }

    void dNumberAlone()
    {
        QFETCH(int, payloadBytes);
        QFETCH(unsigned, index);
        const Case c = caseD(1);
        testkit::JournalDocumentWriter w;
        w.record(0x80, hex("01 00 00 00 10 00 02")).record('D', c.payload.left(payloadBytes));
        // The cut record must be the last one. With another behind it, the lost bytes of the
        // number would be followed by data instead of the end of the document.
        if (payloadBytes < 0)
            w.record('Z', QByteArray(40, '\xEE'));
        const F file = parsed(w.bytes(), 1);
        const quint32 number = file.getD(index).number;
        // getDNumber is held against getD, whatever that returns, so the two must also agree at
        // the index past the catalogue.
        QCOMPARE(file.getDNumber(index), number);
        if (payloadBytes == 7)
            QCOMPARE(number & 0xFFFFu, 0u);
        else if (index == 1)
            QVERIFY(number != 0);
    }

    // Records alone: the same catalogue and record readings as a full parse,
    // with the summary left at its empty values.
    void recordsWithoutSummary()
    {
        const Case a = caseA(1, Form::Normal);
        const Case d = caseD(1);
        testkit::JournalDocumentWriter w;
        w.record('A', a.payload).record('D', d.payload).record('Z', QByteArray(40, '\xEE'));
        const F full = parsed(w.bytes(), 1);
        F records;
        QVERIFY(records.parseRecords(w.bytes(), deviceWithLayout(1)));
        QCOMPARE(records.catalog().size(), full.catalog().size());
        QCOMPARE(a.read(records, 0), a.read(full, 0));
        QCOMPARE(d.read(records, 1), d.read(full, 1));
        // Shows that a full parse of these bytes does fill the summary; without that, the empty
        // values checked next would prove nothing.
        QVERIFY(full.type() != 0 && full.number() != -1);
        QCOMPARE(records.type(), 0);
        QCOMPARE(records.number(), -1);
        QVERIFY(!records.origDate().IsValid());
        F cut;
        // Six bytes are no more than the framing that a record has around its payload, so there is
        // no complete record and the call must report failure.
        QVERIFY(!cut.parseRecords(QByteArray::fromHex("000000410003"), deviceWithLayout(1)));
    }

    // A layout without sale-record forms reads only the fields every layout shares.
    void unknownLayoutReadsSharedFields()
    {
        const Case c = caseA(1, Form::Normal);
        // The payload is written for layout 1 but parsed as layout 3; the reading under layout 1
        // serves as the measure for the shared fields.
        const F file = parsed(record('A', c.payload), 3);
        const F::Record_A r = file.getA(0);
        const F::Record_A full = parsed(record('A', c.payload), 1).getA(0);
        QCOMPARE(r.kind, full.kind);
        QCOMPARE(r.fiscalMark, full.fiscalMark);
        QCOMPARE(r.cancelled, full.cancelled);
        QCOMPARE(r.number, full.number);
        QCOMPARE(r.date.GetTicks(), full.date.GetTicks());
        QCOMPARE(r.deviceNumber, full.deviceNumber);
        QVERIFY(r.cashier.isEmpty() && r.nip.isEmpty() && r.registerId.isEmpty() && r.nipLabel.isEmpty());
        // Both are unsigned bytes added as int, so the sum is 0 only if both are 0.
        QCOMPARE(r.printFlags + r.flag, 0);

        // For these kinds nothing is shared: under layout 3 the whole record must equal its empty
        // value, although the record exists at index 0.
        for (const char *kind : { "a", "j", "k", "s", "u", "x", "y", "c", "Q" }) {
            const Case k = caseFor(QString::fromLatin1(kind), 1, Form::Normal);
            QCOMPARE(k.read(parsed(record(k.code, k.payload), 3), 0), k.empty);
        }
    }

    void shortHeaderInRegisterLayout()
    {
        const QByteArray payload = salefixture::shortHeaderA();
        // The short form: 1 + 1 + 1 + 4 + 4 + 14 + 1 + 22 + 30 + 1 = 79 bytes. Read as the long
        // form of 86, it would run seven bytes into the record of 0x77 that follows.
        QCOMPARE(payload.size(), 79);
        const F file = parsed(record('A', payload) + record('s', QByteArray(16, '\x77')), 0);
        // The catalogue counts six bytes of framing on top of the payload: 79 + 6 = 85.
        QCOMPARE(file.catalog().at(0).length(), 85u);
        const F::Record_A r = file.getA(0);
        QCOMPARE(r.kind, quint8(1));
        QCOMPARE(r.fiscalMark, quint8(1));
        QCOMPARE(r.cancelled, quint8(0));
        QCOMPARE(r.number, 12345u);
        QCOMPARE(r.date.GetTicks(), quint64(0x2B4C5D6E));
        QCOMPARE(r.deviceNumber, QStringLiteral("ABC12345678901"));
        QCOMPARE(r.registerId, QStringLiteral("1"));
        QCOMPARE(r.cashier, QStringLiteral("Kasjer"));
        QCOMPARE(r.nip, QStringLiteral("5260001246"));
        QCOMPARE(r.printFlags, quint8(2));
        QCOMPARE(r.flag, quint8(0));
        QVERIFY(r.nipLabel.isEmpty());

        // The one-byte register text is not trimmed.
        QByteArray blank = payload;
        // Byte 25 is the register text: three single bytes, four for the number, four for the
        // seconds and 14 characters come before it.
        blank[25] = ' ';
        QCOMPARE(parsed(record('A', blank), 0).getA(0).registerId, QStringLiteral(" "));
    }

    void paymentForms_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("prefix1");
        QTest::addColumn<int>("prefix2");
        QTest::addColumn<bool>("legacy");
        // The row names give the record length with its framing. Two amounts, the kind, 25
        // characters and three of currency make 41 bytes, and 41 + 6 = 47; the two prefix bytes
        // bring it to 49.
        QTest::newRow("length 47") << salefixture::payment47() << 0 << 0 << false;
        QTest::newRow("length 49") << salefixture::payment49() << 7 << 8 << true;
    }

    void paymentForms()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, prefix1);
        QFETCH(int, prefix2);
        QFETCH(bool, legacy);
        // Has to exist before the getter runs. The count at the end covers parsing and both calls
        // of getj, so the two expected lines mean one for each call.
        LogCapture log(10);
        const F file = parsed(record('j', payload), 0);
        const F::Record_j r = file.getj(0);
        QCOMPARE(int(r.prefix1), prefix1);
        QCOMPARE(int(r.prefix2), prefix2);
        QCOMPARE(r.kind, quint8(2));
        QCOMPARE(str(r.amount), str(amount(1234)));
        QCOMPARE(r.name, QStringLiteral("Karta"));
        QCOMPARE(r.currency, QStringLiteral("PLN"));
        QCOMPARE(str(r.secondAmount), str(amount(50)));
        QCOMPARE(r.byte0 + r.byte1, 0);
        file.getj(0);
        // The older form is reported on every read.
        QCOMPARE(log.linesContaining(QStringLiteral("Legacy J mode")).size(), legacy ? 2 : 0);
    }

    void foreignCurrencyForms_data()
    {
        QTest::addColumn<QByteArray>("payload");
        // As with the payments, the length includes six bytes of framing, and the longer form has
        // two more bytes.
        QTest::newRow("length 54") << salefixture::foreign54();
        QTest::newRow("length 56") << salefixture::foreign56();
    }

    void foreignCurrencyForms()
    {
        QFETCH(QByteArray, payload);
        const F::Record_x r = parsed(record('x', payload), 0).getx(0);
        QCOMPARE(str(r.amount1), str(amount(1000)));
        // The rate has four bytes in this layout; it must compare equal to the same number in six.
        QCOMPARE(str(r.amount2), str(amount(43210)));
        QCOMPARE(r.code, QStringLiteral("EUR"));
        QCOMPARE(str(r.amount3), str(amount(4321)));
        QCOMPARE(r.name, QStringLiteral("Euro"));
        QCOMPARE(r.currency, QStringLiteral("PLN"));
    }

    // Stores the same bytes under both codes to show the shift: with 'Q' a four-byte number comes
    // first, with 'V' the text starts at byte 0, so each later field is read four bytes earlier.
    void advanceUnderBothCodes()
    {
        const QByteArray payload = salefixture::advance();
        testkit::JournalDocumentWriter w;
        w.record('Q', payload).record('V', payload);
        const F file = parsed(w.bytes(), 2);

        const F::Record_VQ q = file.getVQ(0);
        // These four bytes are the characters "Nr1 ", high byte first. Under 'V' they become the
        // start of the text.
        QCOMPARE(q.number, 0x4E723120u);
        QCOMPARE(q.text, QStringLiteral("Zaliczka"));
        QCOMPARE(q.flag, quint8(5));
        QCOMPARE(q.kind, quint8(3));
        QCOMPARE(str(q.amount1), str(amount(10000)));
        QCOMPARE(str(q.amount2), str(amount(0)));
        QCOMPARE(str(q.amount3), str(amount(5000)));
        QCOMPARE(q.flag2, quint8(9));

        const F::Record_VQ v = file.getVQ(1);
        QCOMPARE(v.number, 0u);
        QCOMPARE(v.text, QStringLiteral("Nr1 Zaliczka"));
        QCOMPARE(v.flag, quint8(0));                             // byte 80
        QCOMPARE(v.kind, quint8(0));                             // byte 81
        // Bytes 84 and 85 hold the flag 5 and the kind 3 of the 'Q' reading, and its first amount
        // starts at 86. A 'V' amount read from 82 therefore has 05 03 in the middle.
        QCOMPARE(str(v.amount1), QStringLiteral("bcd:00 00 05 03 00 00")); // bytes 82..87
        QCOMPARE(str(v.amount3), QStringLiteral("bcd:00 01 00 00 00 00")); // bytes 88..93
        QCOMPARE(v.flag2, quint8(0));                            // byte 94
    }

    void secondFlagOnlyWithoutBit4000_data()
    {
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<int>("flag2");
        // Sets another bit, so the row also shows that flags other than 0x4000 don't hide the
        // second flag.
        QTest::newRow("bit clear") << quint64(0x8000) << 9;
        QTest::newRow("bit set") << quint64(0x4000) << 0;
    }

    void secondFlagOnlyWithoutBit4000()
    {
        QFETCH(quint64, flags);
        QFETCH(int, flag2);
        const F file = parsed(record('Q', salefixture::advance()), 1, flags);
        QCOMPARE(int(file.getVQ(0).flag2), flag2);
        // The fields before the second flag must read the same whether the bit is set or not.
        QCOMPARE(file.getVQ(0).kind, quint8(3));
    }

    void reliefAmountB_data()
    {
        QTest::addColumn<int>("b0");
        QTest::addColumn<QByteArray>("amountD");
        QTest::addColumn<QByteArray>("amountA");
        QTest::addColumn<QString>("amountB");
        QTest::newRow("b0 set: D - A") << 1 << QByteArray("00 00 00 00 10 00") << QByteArray("00 00 00 00 02 50")
                                      << "bcd:00 00 00 00 07 50";
        QTest::newRow("b0 clear: D + A") << 0 << QByteArray("00 00 00 00 10 00") << QByteArray("00 00 00 00 02 50")
                                        << "bcd:00 00 00 00 12 50";
        // The result drops below zero and wraps at twelve digits: 250 - 1000 = -750, stored as
        // 1000000000000 - 750 = 999999999250.
        QTest::newRow("A above D") << 1 << QByteArray("00 00 00 00 02 50") << QByteArray("00 00 00 00 10 00")
                                  << "bcd:99 99 99 99 92 50";
    }

    void reliefAmountB()
    {
        QFETCH(int, b0);
        QFETCH(QByteArray, amountD);
        QFETCH(QByteArray, amountA);
        QFETCH(QString, amountB);
        const QByteArray payload = salefixture::relief(quint8(b0), amountD.constData(), amountA.constData());
        // Five bytes, three amounts, a flag and texts of 25, 9 and 80 characters make 138. There
        // is no room for amount B, so the getter has to work it out.
        QCOMPARE(payload.size(), 138);
        const F::Record_u r = parsed(record('u', payload), 1).getu(0);
        QCOMPARE(str(r.amountB), amountB);
        QCOMPARE(int(r.b0), b0);
        QCOMPARE(r.b1, quint8(0x11));
        QCOMPARE(r.b4, quint8(0x14));
        QCOMPARE(r.flag, quint8(0x15));
        QCOMPARE(str(r.amountC), str(amount(1)));
        QCOMPARE(r.text, QStringLiteral("Ulga"));
        QCOMPARE(r.text2, QStringLiteral("10%"));
        QCOMPARE(r.text3, QStringLiteral("PLU"));
    }

    void barcodeParameters_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QStringList>("expected");
        // Takes the parameters in the order of their names, p5 before p6, while the payload stores
        // p6 first. This is why the row for kind 3 ends in 0x16, 0x15.
        const auto b = [](int kind, const char *data, int p1, int p2, int p3, int p4, int p5, int p6) {
            F::Record_b r;
            // The kind is a signed byte, so -1 is a value of its own.
            r.kind = qint8(kind);
            r.data = data;
            r.p1 = quint8(p1);
            r.p2 = quint8(p2);
            r.p3 = quint8(p3);
            r.p4 = quint8(p4);
            r.p5 = quint8(p5);
            r.p6 = quint8(p6);
            return describe(r);
        };
        QTest::newRow("kind 3") << salefixture::barcode3() << b(3, "ABC", 0x11, 0x12, 0x13, 0x14, 0x16, 0x15);
        // Kind 1 takes three parameters from the payload; p4 and p5 must be 0 and p6 must be 1.
        QTest::newRow("kind 1") << salefixture::barcode1() << b(1, "XY", 0x11, 0x12, 0x13, 0, 0, 1);
        // Kind 4 differs from kind 1 in p2, which must be 0, while p3 is still read.
        QTest::newRow("kind 4") << salefixture::barcode4() << b(4, "Z", 0x11, 0, 0x13, 0, 0, 1);
        QTest::newRow("kind 0") << salefixture::barcode0() << b(0, "AB", 1, 0, 0, 0, 0, 1);
        QTest::newRow("kind -1") << salefixture::barcodeMinus1() << b(-1, "AB", 1, 0, 0, 0, 0, 1);
        // A single data byte, 41 or 'A', is present at the end of the document. The getter must
        // return that byte and nothing made up behind it.
        QTest::newRow("data past the end of the file") << hex("00 FF FF 41") << b(0, "A", 1, 0, 0, 0, 0, 1);
    }

    void barcodeParameters()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(parsed(record('b', payload), 1).getb(0)), expected);
    }

    void annotations()
    {
        const F file = parsed(record(0xA4, salefixture::annotation()), 1);
        // A width of 0 gives an empty text, but the two leading bytes are still read.
        QCOMPARE(describe(file.get0xAx(0, 0)), (QStringList { "text=\"\"", "byteAt1=6", "byteAt0=5" }));
        QCOMPARE(file.get0xAx(0, 20).text, QStringLiteral("Zw. art. 43"));
        // A negative width counts as no text; it must not turn into a huge length.
        QCOMPARE(file.get0xAx(0, -1).text, QString());
        // A width far beyond the text gives the same result as 20.
        QCOMPARE(file.get0xAx(0, 700).text, QStringLiteral("Zw. art. 43"));
        // Untrimmed: blanks stay, only line feeds go.
        QCOMPARE(parsed(record(0xA6, hex("00 00 20 41 20 0A")), 1).get0xAx(0, 4).text, QStringLiteral(" A "));
    }

    // The same field values land in the 32-bit thousandths in layout 0 and in
    // the packed-BCD quantity in layouts 1 and 2.
    void saleLineQuantityFollowsTheLayout()
    {
        ts::Reca in;
        in.name = QStringLiteral(u"Masło");
        in.vatIndex = 1;
        in.price = 799;
        in.value = 1199;
        in.quantity = 1500;
        in.unit = QStringLiteral("kg");
        in.articleCode = hex("59 01 23 45 67 89 00");
        in.quantityDecimals = 3;

        // The members of the other layout must stay empty: no decimal quantity and no decimals,
        // although the input sets quantityDecimals to 3.
        const F::Record_a r0 = parsed(record('a', ts::payload(in, 0)), 0).geta(0);
        QCOMPARE(r0.quantityMilli, 1500u);
        QCOMPARE(str(r0.quantity), str(amount(0)));
        QCOMPARE(r0.quantityDecimals, quint8(0));
        QCOMPARE(r0.articleCode, in.articleCode);
        QCOMPARE(r0.vatIndex, quint8(1));

        // Writes the unchanged input for layout 1. The article code has no place there and must
        // come back empty.
        const F::Record_a r1 = parsed(record('a', ts::payload(in, 1)), 1).geta(0);
        QCOMPARE(r1.quantityMilli, 0u);
        QCOMPARE(str(r1.quantity), str(amount(1500)));
        QCOMPARE(r1.quantityDecimals, quint8(3));
        QVERIFY(r1.articleCode.isEmpty());
        QCOMPARE(r1.vatIndex, quint8(1));
        QCOMPARE(r1.name, QStringLiteral(u"Masło"));
    }

    // A VAT letter below 'A' wraps as an 8-bit value; callers check < 7.
    void vatLettersWrap()
    {
        QByteArray payload(155, '\0');
        // Byte 80 follows the name of 80 characters. '@' is 0x40, one below 'A', so 0x40 - 0x41 =
        // -1 turns into 255 in eight bits.
        payload[80] = '@';
        QCOMPARE(parsed(record('L', payload), 1).getL(0).vatIndex, quint8(255));
    }

    // Payloads written by a separate Python script, field by field: the getters
    // read them, and testkit's writers produce the same bytes.
    void pythonMadePayloads_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("A layout 0") << "sale-A-layout0.bin";
        QTest::newRow("A layout 1") << "sale-A-layout1.bin";
        QTest::newRow("a layout 0") << "sale-a-layout0.bin";
        QTest::newRow("a layout 1") << "sale-a-layout1.bin";
        QTest::newRow("J") << "sale-J.bin";
        QTest::newRow("j layout 0") << "sale-j-layout0.bin";
        QTest::newRow("v") << "sale-v.bin";
    }

    void pythonMadePayloads()
    {
        QFETCH(QString, file);
        const QByteArray bytes
            = testkit::readWholeFile(testkit::sourceDir() + QStringLiteral("/protmem/tests/data/") + file);
        // An unreadable or empty file ends the test here with its name, before its bytes are
        // compared.
        QVERIFY2(!bytes.isEmpty(), qPrintable(file));
        const PythonCase c = pythonCase(file);
        // Compared as spaced hex text, so a failure prints readable bytes.
        QCOMPARE(bytes.toHex(' '), c.written.toHex(' '));
        // Parses the bytes from the file, not the ones testkit wrote, so the getters are tested on
        // data that testkit had no part in.
        const F parsedFile = parsed(record(c.code, bytes), quint32(c.layout));
        QCOMPARE(c.read(parsedFile), c.expected);
    }
};

// Runs without a GUI application, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ProtMemFileSaleTest)
#include "tst_protmemfilesale.moc"
