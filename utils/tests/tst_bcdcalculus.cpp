/*
 * Tests the money functions by comparing their result bytes with amounts that testkit encodes from
 * plain integers. Table rows give amounts in hundredths, amount and amountEx turn them into BCD,
 * and bytesOf makes the results comparable. Outputs are usually filled with a marker before a
 * call, so a missing write or an unwanted one shows up. The VAT split is also checked in bulk
 * against the output of a python3 script. Text results, such as rates, amounts and Polish words,
 * are compared as strings.
 */
#include "BcdAmounts.h"
#include "Files.h"
#include "bcdCalculus.h"

#include <QProcess>
#include <QtTest>

#include <cstring>

using namespace bcdCalculus;

namespace {

// Takes hundredths of the currency unit, so 12300 stands for 123,00.
tBcdVal amount(qint64 cents)
{
    const QByteArray bytes = testkit::bcd6(cents);
    tBcdVal v;
    std::memcpy(v.b, bytes.constData(), tBcdVal::size);
    return v;
}

// The parameter is 128 bits wide because 24 digits do not fit 64 bits.
tBcdValEx amountEx(__int128 cents)
{
    const QByteArray bytes = testkit::bcd12(cents);
    tBcdValEx v;
    std::memcpy(v.b, bytes.constData(), tBcdValEx::size);
    return v;
}

// Works for both widths, since the length comes from T::size. Comparing whole byte arrays also
// checks the leading digits and the sign fill.
template <typename T>
QByteArray bytesOf(const T &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.b), T::size);
}

// Mostly used with 0x77 to mark an output before a call. No expected result in these tables has
// that pattern, so an output that was not written fails the comparison.
tBcdVal filled(quint8 byte)
{
    tBcdVal v;
    std::memset(v.b, byte, tBcdVal::size);
    return v;
}

// Twelve digits in ten's complement reach one step further down than up, so the smallest amount
// has no positive counterpart of the same width.
constexpr qint64 kMinCents = -500000000000LL;
constexpr qint64 kMaxCents = 499999999999LL;

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name with _data has set up. Rows
// do not depend on each other, as the class keeps no state between them.
class BcdCalculusTest : public QObject
{
    Q_OBJECT
private slots:
    void sumAddsSignExtended();

    void vatSplit_data();
    void vatSplit();
    void vatOutputsAreOptional();
    void vatOfWideGross_data();
    void vatOfWideGross();
    void vatMatchesDecimalArithmetic();

    void divideRounded_data();
    void divideRounded();
    void multiplyRounded_data();
    void multiplyRounded();

    void rateText_data();
    void rateText();
    void amountText_data();
    void amountText();
    void isRound_data();
    void isRound();

    void words_data();
    void words();
    void wordsOfInvalidBytesStayInTheTables();
};

void BcdCalculusTest::sumAddsSignExtended()
{
    tBcdValEx sum;
    const tBcdVal minusOne = amount(-100);
    QCOMPARE(AmtExAddAmt(&sum, &minusOne), 0);
    // -1,00 is -100 hundredths, which on 24 digits is 10^24 - 100: eleven bytes of 99 and a final
    // 00.
    QCOMPARE(bytesOf(sum), QByteArray(11, char(0x99)) + QByteArray(1, '\0'));

    // Sums run past the 12-digit range of the amounts they add up.
    const tBcdVal largest = amount(kMaxCents);
    // The sum still holds -1,00 from the first check and has to start again from zero.
    BcdClear(&sum);
    for (int i = 0; i < 3; ++i)
        AmtExAddAmt(&sum, &largest);
    AmtExAddAmt(&sum, &minusOne);
    // Three times 499999999999 less 100 is 1499999999897, which only the wide sum can hold.
    QCOMPARE(bytesOf(sum), testkit::bcd12(__int128(3) * kMaxCents - 100));
}

// The expected VAT is gross * rate / (10000 + rate), with the rate in hundredths of a percent, and
// the net is the gross less that VAT.
void BcdCalculusTest::vatSplit_data()
{
    QTest::addColumn<qint64>("gross");
    QTest::addColumn<int>("code");
    QTest::addColumn<qint64>("vat");
    QTest::addColumn<qint64>("net");

    QTest::newRow("123,00 at 23 %") << qint64(12300) << 0x2300 << qint64(2300) << qint64(10000);
    // 100 * 800 / 10800 is 7.41, so the VAT is 7.
    QTest::newRow("1,00 at 8 %") << qint64(100) << 0x0800 << qint64(7) << qint64(93);
    // 10000 * 2300 / 12300 is 1869.92, which rounds up to 1870.
    QTest::newRow("100,00 at 23 %") << qint64(10000) << 0x2300 << qint64(1870) << qint64(8130);
    QTest::newRow("0,01 at 23 %") << qint64(1) << 0x2300 << qint64(0) << qint64(1);
    // 3 * 2000 = 6000 divided by 12000 gives quotient 0 and remainder 6000. What is left of the
    // divisor is also 6000, and the comparison includes equality, so the quotient goes up to 1.
    QTest::newRow("half rounds up: 0,03 at 20 %") << qint64(3) << 0x2000 << qint64(1) << qint64(2);
    QTest::newRow("half rounds up: 0,09 at 20 %") << qint64(9) << 0x2000 << qint64(2) << qint64(7);
    QTest::newRow("zero gross") << qint64(0) << 0x2300 << qint64(0) << qint64(0);
    QTest::newRow("exempt") << qint64(12300) << 0xEEEE << qint64(0) << qint64(12300);
    QTest::newRow("0 %") << qint64(12300) << 0x0000 << qint64(0) << qint64(12300);
    // The product has 15 digits or more and needs the 24-digit type, though the VAT and the net
    // both fit 12 digits again.
    QTest::newRow("largest gross") << kMaxCents << 0x2300 << qint64(93495934959) << qint64(406504065040);
    // Corrections and returns: the VAT of the magnitude, negated.
    QTest::newRow("-123,00 at 23 %") << qint64(-12300) << 0x2300 << qint64(-2300) << qint64(-10000);
    // The magnitude 3 gives a VAT of 1, which is then negated. Rounding the negative number half
    // up would give 0 instead.
    QTest::newRow("-0,03 at 20 %: half away from zero") << qint64(-3) << 0x2000 << qint64(-1) << qint64(-2);
    // The magnitude 500000000000 does not fit a 12-digit amount. Its VAT is 93495934959.35, so it
    // rounds to the same VAT as the largest gross, and the net takes the extra hundredth.
    QTest::newRow("smallest gross") << kMinCents << 0x2300 << qint64(-93495934959) << qint64(-406504065041);
    // Codes that are not four decimal digits carry no rate.
    QTest::newRow("not available 0xFFFF") << qint64(12300) << 0xFFFF << qint64(0) << qint64(12300);
    // One nibble above 9 is enough to make the code no rate, so the VAT is 0 and the net equals
    // the gross.
    QTest::newRow("invalid digit 0x23A0") << qint64(12300) << 0x23A0 << qint64(0) << qint64(12300);
    QTest::newRow("invalid digit 0xA000") << qint64(-12300) << 0xA000 << qint64(0) << qint64(-12300);
}

void BcdCalculusTest::vatSplit()
{
    QFETCH(qint64, gross);
    QFETCH(int, code);
    QFETCH(qint64, vat);
    QFETCH(qint64, net);

    const tBcdVal g = amount(gross);
    tBcdVal v = filled(0x77), n = filled(0x77);
    BFCalcVat2(&v, &n, g, quint16(code));
    QCOMPARE(bytesOf(v), testkit::bcd6(vat));
    QCOMPARE(bytesOf(n), testkit::bcd6(net));

    // The forms without a net, and with a 24-digit gross, agree.
    tBcdVal onlyVat = filled(0x77);
    // BFCalcVat takes the gross through a non-const pointer, so the const amount needs a copy.
    tBcdVal grossCopy = g;
    BFCalcVat(&onlyVat, &grossCopy, quint16(code));
    QCOMPARE(bytesOf(onlyVat), testkit::bcd6(vat));
    tBcdValEx wide = amountEx(gross);
    tBcdVal wideVat = filled(0x77), wideNet = filled(0x77);
    BFCalcVat2Ex(&wideVat, &wideNet, wide, quint16(code));
    QCOMPARE(bytesOf(wideVat), testkit::bcd6(vat));
    QCOMPARE(bytesOf(wideNet), testkit::bcd6(net));
    tBcdVal wideOnlyVat = filled(0x77);
    BFCalcVatEx(&wideOnlyVat, &wide, quint16(code));
    QCOMPARE(bytesOf(wideOnlyVat), testkit::bcd6(vat));

    // The VAT may be written over the gross it is computed from.
    tBcdVal inPlace = g;
    // This works because the gross is copied before the VAT is stored.
    BFCalcVat(&inPlace, &inPlace, quint16(code));
    QCOMPARE(bytesOf(inPlace), testkit::bcd6(vat));
}

void BcdCalculusTest::vatOutputsAreOptional()
{
    const tBcdVal g = amount(12300);
    tBcdVal n = filled(0x77);
    // An exempt code skips the rate arithmetic, so the missing VAT output is tried on both paths,
    // here and with 0x2300 below.
    BFCalcVat2(nullptr, &n, g, 0xEEEE);
    QCOMPARE(bytesOf(n), testkit::bcd6(12300));
    n = filled(0x77);
    BFCalcVat2(nullptr, &n, g, 0x2300);
    QCOMPARE(bytesOf(n), testkit::bcd6(10000));
    tBcdVal v = filled(0x77);
    BFCalcVat2(&v, nullptr, g, 0x2300);
    QCOMPARE(bytesOf(v), testkit::bcd6(2300));
    // There is nothing to compare here: the call only has to return without writing through a null
    // pointer.
    BFCalcVat2(nullptr, nullptr, g, 0x2300);
}

// A 24-digit gross that does not fit 12 digits has no 12-digit VAT or net.
void BcdCalculusTest::vatOfWideGross_data()
{
    // The gross is split over two columns because it can exceed 64 bits.
    QTest::addColumn<qint64>("grossHigh"); // gross = grossHigh * 10^12 + grossLow
    QTest::addColumn<qint64>("grossLow");
    QTest::addColumn<int>("code");

    QTest::newRow("10^12 units") << qint64(1) << qint64(0) << 0x2300;
    // An exempt gross would normally become the net unchanged, but here it does not fit, so the
    // net is zero as well.
    QTest::newRow("10^12 units, exempt") << qint64(1) << qint64(0) << 0xEEEE;
    // One hundredth above the range. Cut to its low 12 digits it would read as the smallest
    // negative amount, so the range has to be checked before the digits are dropped.
    QTest::newRow("just above the largest") << qint64(0) << qint64(500000000000) << 0x2300;
    // One hundredth below the range. Its low 12 digits are 499999999999, which would read as the
    // largest positive amount.
    QTest::newRow("just below the smallest") << qint64(0) << qint64(-500000000001) << 0x0800;
    QTest::newRow("a billion times the largest") << qint64(499999999999) << qint64(0) << 0x2300;
}

void BcdCalculusTest::vatOfWideGross()
{
    QFETCH(qint64, grossHigh);
    QFETCH(qint64, grossLow);
    QFETCH(int, code);
    // The cast comes before the multiplication, so the product is formed in 128 bits and cannot
    // overflow 64.
    tBcdValEx gross = amountEx(__int128(grossHigh) * 1000000000000LL + grossLow);
    tBcdVal v = filled(0x77), n = filled(0x77);
    BFCalcVat2Ex(&v, &n, gross, quint16(code));
    QCOMPARE(bytesOf(v), QByteArray(6, '\0'));
    QCOMPARE(bytesOf(n), QByteArray(6, '\0'));
    tBcdVal onlyVat = filled(0x77);
    BFCalcVatEx(&onlyVat, &gross, quint16(code));
    QCOMPARE(bytesOf(onlyVat), QByteArray(6, '\0'));
}

// Every gross up to a few hundred zł, and random larger ones, against exact
// decimal arithmetic in python3; the negated grosses against the negated VAT.
void BcdCalculusTest::vatMatchesDecimalArithmetic()
{
    const QString script = testkit::sourceDir() + QStringLiteral("/utils/tests/vat_oracle.py");
    QProcess python;
    python.start(QStringLiteral("python3"), {script});
    // This fails both when python3 cannot be started and when the script takes longer than 60
    // seconds.
    QVERIFY2(python.waitForFinished(60000), qPrintable(python.errorString()));
    // Checked before the exit code, which means something only after a normal exit.
    QCOMPARE(python.exitStatus(), QProcess::NormalExit);
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QList<QByteArray> lines = python.readAllStandardOutput().split('\n');

    int checked = 0;
    for (const QByteArray &line : lines) {
        // Splitting at line ends leaves an empty last piece when the output ends in a newline.
        // Lines starting with # carry no case.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // A line holds the gross in hundredths, the rate code in hexadecimal and the expected VAT.
        const QList<QByteArray> f = line.split(' ');
        QCOMPARE(f.size(), 3);
        bool ok1 = false, ok2 = false, ok3 = false;
        const qint64 gross = f[0].toLongLong(&ok1);
        // Read in base 16 because the four digits are the BCD code itself: "2300" has to become
        // 0x2300.
        const quint16 code = quint16(f[1].toUInt(&ok2, 16));
        const qint64 vat = f[2].toLongLong(&ok3);
        QVERIFY(ok1 && ok2 && ok3);

        tBcdVal v, n;
        BFCalcVat2(&v, &n, amount(gross), code);
        // A plain comparison is used so that the message is built only for a mismatch and not for
        // each of the many lines.
        if (bytesOf(v) != testkit::bcd6(vat) || bytesOf(n) != testkit::bcd6(gross - vat))
            QFAIL(qPrintable(QStringLiteral("gross %1 code %2: VAT %3 expected, got %4 net %5")
                                 .arg(gross)
                                 .arg(code, 4, 16, QLatin1Char('0'))
                                 .arg(vat)
                                 .arg(Val2Str(v), Val2Str(n))));
        // The mirrored gross needs no second set of expected values: the VAT changes sign, and the
        // net is -gross + vat.
        BFCalcVat2(&v, &n, amount(-gross), code);
        if (bytesOf(v) != testkit::bcd6(-vat) || bytesOf(n) != testkit::bcd6(-gross + vat))
            QFAIL(qPrintable(QStringLiteral("gross -%1 code %2: VAT -%3 expected, got %4 net %5")
                                 .arg(gross)
                                 .arg(code, 4, 16, QLatin1Char('0'))
                                 .arg(vat)
                                 .arg(Val2Str(v), Val2Str(n))));
        ++checked;
    }
    // Without this bound, a script that printed little or nothing would let the test pass.
    QVERIFY(checked > 150000);
}

void BcdCalculusTest::divideRounded_data()
{
    QTest::addColumn<qint64>("dividend");
    QTest::addColumn<qint64>("divisor");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("result"); // left as it was (7777) when refused

    QTest::newRow("1234 / 100") << qint64(1234) << qint64(100) << 0 << qint64(12);
    // The remainder 50 equals what is left of the divisor, 100 - 50, so the quotient 12 goes up to
    // 13.
    QTest::newRow("1250 / 100 rounds up") << qint64(1250) << qint64(100) << 0 << qint64(13);
    // The remainder 49 is below 100 - 49 = 51, so the quotient stays at 12.
    QTest::newRow("1249 / 100") << qint64(1249) << qint64(100) << 0 << qint64(12);
    // The quotient is 0 with remainder 5, and 7 - 5 = 2 is smaller than that, so the result is 1.
    QTest::newRow("5 / 7") << qint64(5) << qint64(7) << 0 << qint64(1);
    QTest::newRow("0 / 7") << qint64(0) << qint64(7) << 0 << qint64(0);
    QTest::newRow("zero divisor") << qint64(1234) << qint64(0) << 1 << qint64(7777);
    QTest::newRow("negative dividend") << qint64(-1234) << qint64(100) << 1 << qint64(7777);
    QTest::newRow("negative divisor") << qint64(1234) << qint64(-100) << 1 << qint64(7777);
    // The division itself succeeds here. The status comes from narrowing the 15-digit quotient to
    // 12 digits.
    QTest::newRow("quotient too large") << qint64(999999999999999LL) << qint64(1) << 1 << qint64(7777);
}

void BcdCalculusTest::divideRounded()
{
    QFETCH(qint64, dividend);
    QFETCH(qint64, divisor);
    QFETCH(int, status);
    QFETCH(qint64, result);
    const tBcdValEx a = amountEx(dividend), b = amountEx(divisor);
    // The preset lets the refused rows show that the output is left alone.
    tBcdVal out = amount(7777);
    QCOMPARE(ValDivRound(&out, &a, &b), status);
    QCOMPARE(bytesOf(out), testkit::bcd6(result));
}

void BcdCalculusTest::multiplyRounded_data()
{
    QTest::addColumn<qint64>("a");
    QTest::addColumn<qint64>("b");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("result"); // left as it was (7777) when it does not fit

    // 250 * 1005 = 251250, and dropping three digits gives 251.25, so 251.
    QTest::newRow("2,50 x 1,005") << qint64(250) << qint64(1005) << 3 << 0 << qint64(251);
    QTest::newRow("-2,50 x 1,005") << qint64(-250) << qint64(1005) << 3 << 0 << qint64(-251);
    QTest::newRow("half rounds up") << qint64(125) << qint64(1) << 1 << 0 << qint64(13);
    // -12.5 goes to -12, unlike the VAT functions, which round halves away from zero.
    QTest::newRow("negative half toward plus infinity") << qint64(-125) << qint64(1) << 1 << 0 << qint64(-12);
    // 1999 * 3500 = 6996500, which is 6996.5 after three digits and rounds up to 6997.
    QTest::newRow("price x quantity") << qint64(1999) << qint64(3500) << 3 << 0 << qint64(6997);
    QTest::newRow("no decimals") << qint64(12) << qint64(-3) << 0 << 0 << qint64(-36);
    // The product has only 24 digits, so ValMulRound skips the shift from 24 decimals on.
    QTest::newRow("24 decimals leave the product") << qint64(12) << qint64(3) << 24 << 0 << qint64(36);
    QTest::newRow("255 decimals leave the product") << qint64(12) << qint64(3) << 255 << 0 << qint64(36);
    // The product is just under 2.5 * 10^23, and the largest shift that is still done leaves 2.49,
    // so 2.
    QTest::newRow("23 decimals") << kMaxCents << kMaxCents << 23 << 0 << qint64(2);
    // 999999999998 is a 12-digit number, but it lies in the half of the range that stands for
    // negative amounts, so it is refused.
    QTest::newRow("does not fit") << kMaxCents << qint64(2) << 0 << 1 << qint64(7777);
    // The product 2.5 * 10^23 still fits 24 digits. After dropping two digits, 2.5 * 10^21 is far
    // too large for 12.
    QTest::newRow("smallest squared does not fit") << kMinCents << kMinCents << 2 << 1 << qint64(7777);
}

void BcdCalculusTest::multiplyRounded()
{
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QFETCH(int, decimals);
    QFETCH(int, status);
    QFETCH(qint64, result);
    const tBcdVal x = amount(a), y = amount(b);
    tBcdVal out = amount(7777);
    QCOMPARE(ValMulRound(&out, &x, &y, quint8(decimals)), status);
    QCOMPARE(bytesOf(out), testkit::bcd6(result));
}

void BcdCalculusTest::rateText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stripped");

    QTest::newRow("23 %") << 0x2300 << QStringLiteral("23,00") << QStringLiteral("23");
    // Only a trailing ",00" is removed, so "23,50" keeps its last zero.
    QTest::newRow("23,5 %") << 0x2350 << QStringLiteral("23,50") << QStringLiteral("23,50");
    QTest::newRow("5 %") << 0x0500 << QStringLiteral("5,00") << QStringLiteral("5");
    QTest::newRow("0,01 %") << 0x0001 << QStringLiteral("0,01") << QStringLiteral("0,01");
    QTest::newRow("0 %") << 0x0000 << QStringLiteral("0,00") << QStringLiteral("0");
    // Exactly three characters are cut, so the zero that belongs to the 10 survives.
    QTest::newRow("10 % keeps its zero") << 0x1000 << QStringLiteral("10,00") << QStringLiteral("10");
    QTest::newRow("not available") << 0xFFFF << QStringLiteral("N.A.") << QStringLiteral("N.A.");
    QTest::newRow("exempt") << 0xEEEE << QStringLiteral("ZW.") << QStringLiteral("ZW.");
}

void BcdCalculusTest::rateText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QString, stripped);
    QCOMPARE(Vat2Str(quint16(code), false), text);
    QCOMPARE(Vat2Str(quint16(code), true), stripped);
    // The two marker codes have no digits to read as an amount.
    if (code != 0xFFFF && code != 0xEEEE) {
        tBcdVal v = filled(0x77);
        Vat2BCD(&v, quint16(code));
        // The code fills the last two bytes below four zero bytes, so with two decimals 0x2300
        // reads as 23,00.
        QCOMPARE(bytesOf(v), QByteArray::fromHex("00000000") + QByteArray(1, char(code >> 8))
                                 + QByteArray(1, char(code & 0xFF)));
    }
}

void BcdCalculusTest::amountText_data()
{
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");

    QTest::newRow("1,50") << qint64(150) << 2 << QStringLiteral("1,50");
    QTest::newRow("-0,05") << qint64(-5) << 2 << QStringLiteral("-0,05");
    QTest::newRow("0 without decimals") << qint64(0) << 0 << QStringLiteral("0");
    QTest::newRow("quantity") << qint64(1500) << 3 << QStringLiteral("1,500");
    QTest::newRow("no grouping") << qint64(123456789) << 2 << QStringLiteral("1234567,89");
    // 258 is 0x102, and its low 8 bits are 2.
    QTest::newRow("low 8 bits of the decimals") << qint64(150) << 258 << QStringLiteral("1,50");
    // -1 becomes 255 in 8 bits and is then limited to 24, so all the digits stand behind the
    // comma. The 6-byte form gives the same text because it is widened to 24 digits first.
    QTest::newRow("decimals 255 clamp to the 24 digits")
        << qint64(150) << -1 << QStringLiteral("0,000000000000000000000150");
    QTest::newRow("smallest") << kMinCents << 2 << QStringLiteral("-5000000000,00");
}

void BcdCalculusTest::amountText()
{
    QFETCH(qint64, cents);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    tBcdVal v = amount(cents);
    QCOMPARE(Bcd2AscStr(&v, decimals), text);
    const tBcdValEx wide = amountEx(cents);
    QCOMPARE(Bcd2AscExStr(&wide, decimals), text);
    // Val2Str has its two decimals built in, so it can be compared only with those rows.
    if (decimals == 2)
        QCOMPARE(Val2Str(v), text);
}

void BcdCalculusTest::isRound_data()
{
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<bool>("round");

    QTest::newRow("5,00") << qint64(500) << true;
    QTest::newRow("0,00") << qint64(0) << true;
    QTest::newRow("5,05") << qint64(505) << false;
    QTest::newRow("0,50") << qint64(50) << false;
    // Negative amounts need no special case: -500 is stored as 999999999500, whose last byte is
    // 00, while -50 ends in 50.
    QTest::newRow("-5,00") << qint64(-500) << true;
    QTest::newRow("-0,50") << qint64(-50) << false;
    QTest::newRow("smallest") << kMinCents << true;
}

void BcdCalculusTest::isRound()
{
    QFETCH(qint64, cents);
    QFETCH(bool, round);
    tBcdVal v = amount(cents);
    QCOMPARE(IsRound(&v), round);
    // The same answer as looking at the text.
    QCOMPARE(IsRound(&v), Val2Str(v).endsWith(QLatin1String(",00")));
}

void BcdCalculusTest::words_data()
{
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QString>("words");

    // The whole part 1234567 splits into 1, 234 and 567. The hundredths are printed as a plain
    // number, so 05 appears as 5/100.
    QTest::newRow("1234567,05") << qint64(123456705)
                                << QStringLiteral("jeden mln dwieście trzydzieści cztery tys. pięćset sześćdziesiąt "
                                                  "siedem zł 5/100");
    // With no whole units none of the groups writes a word, so "zero" is added separately.
    QTest::newRow("0,99") << qint64(99) << QStringLiteral("zero zł 99/100");
    QTest::newRow("0,00") << qint64(0) << QStringLiteral("zero zł 0/100");
    QTest::newRow("2000000,00") << qint64(200000000) << QStringLiteral("dwa mln zł 0/100");
    QTest::newRow("1000000,00") << qint64(100000000) << QStringLiteral("jeden mln zł 0/100");
    QTest::newRow("1000,01") << qint64(100001) << QStringLiteral("jeden tys. zł 1/100");
    QTest::newRow("19,10") << qint64(1910) << QStringLiteral("dziewiętnaście zł 10/100");
    // After the hundreds are taken off, 19 is below 20 and comes from the table of units as one
    // word.
    QTest::newRow("119,00") << qint64(11900) << QStringLiteral("sto dziewiętnaście zł 0/100");
    QTest::newRow("115,00") << qint64(11500) << QStringLiteral("sto piętnaście zł 0/100");
    // The group of units is zero and is left out, with no "zero" after the thousands.
    QTest::newRow("1001000,00") << qint64(100100000) << QStringLiteral("jeden mln jeden tys. zł 0/100");
    QTest::newRow("20,00") << qint64(2000) << QStringLiteral("dwadzieścia zł 0/100");
    QTest::newRow("999 999 999,99")
        << qint64(99999999999)
        << QStringLiteral("dziewięćset dziewięćdziesiąt dziewięć mln dziewięćset dziewięćdziesiąt dziewięć tys. "
                          "dziewięćset dziewięćdziesiąt dziewięć zł 99/100");
    QTest::newRow("1 234 567 890,12")
        << qint64(123456789012)
        << QStringLiteral("jeden mld dwieście trzydzieści cztery mln pięćset sześćdziesiąt siedem tys. osiemset "
                          "dziewięćdziesiąt zł 12/100");
    QTest::newRow("1 000 000 000,00") << qint64(100000000000) << QStringLiteral("jeden mld zł 0/100");
    QTest::newRow("4 999 999 999,99")
        << kMaxCents
        << QStringLiteral("cztery mld dziewięćset dziewięćdziesiąt dziewięć mln dziewięćset dziewięćdziesiąt "
                          "dziewięć tys. dziewięćset dziewięćdziesiąt dziewięć zł 99/100");
    // The whole part is 2^32, which would become 0 in a 32-bit number.
    QTest::newRow("4 294 967 296,00, past 32 bits")
        << qint64(429496729600)
        << QStringLiteral("cztery mld dwieście dziewięćdziesiąt cztery mln dziewięćset sześćdziesiąt siedem tys. "
                          "dwieście dziewięćdziesiąt sześć zł 0/100");
    QTest::newRow("-1,50") << qint64(-150) << QStringLiteral("minus jeden zł 50/100");
    // The sign is written before the amount is split, so it stays even when the whole part is
    // zero.
    QTest::newRow("-0,01") << qint64(-1) << QStringLiteral("minus zero zł 1/100");
    // The smallest amount negates to itself, but its digits, read as unsigned, are 500000000000,
    // which gives 5000000000 whole units.
    QTest::newRow("smallest") << kMinCents << QStringLiteral("minus pięć mld zł 0/100");
}

void BcdCalculusTest::words()
{
    QFETCH(qint64, cents);
    QFETCH(QString, words);
    QCOMPARE(BFAmtToVerbaly(amount(cents), QStringLiteral("zł")), words);
}

void BcdCalculusTest::wordsOfInvalidBytesStayInTheTables()
{
    // These bytes have nibbles above 9, or 9 and 4 next to F, so the groups are built from values
    // that are not decimal digits. Table indexes must stay in range all the same.
    const quint8 patterns[] = {0xFF, 0xAA, 0x9F, 0xFA, 0x4F};
    for (const quint8 p : patterns) {
        const QString words = BFAmtToVerbaly(filled(p), QStringLiteral("zł"));
        QVERIFY2(words.endsWith(QLatin1String("/100")), qPrintable(words));
        // Reading outside the word tables could add text of any length, so the size is limited as
        // well as the ending.
        QVERIFY2(words.size() < 400, qPrintable(words));
    }
    // The currency text is taken as it stands.
    QCOMPARE(BFAmtToVerbaly(amount(100), QStringLiteral("%2")), QStringLiteral("jeden %2 0/100"));
}

// Runs the tests with a core application object and without a graphical one, so no display is
// needed.
QTEST_GUILESS_MAIN(BcdCalculusTest)
#include "tst_bcdcalculus.moc"
