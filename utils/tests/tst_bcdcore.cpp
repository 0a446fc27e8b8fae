/*
 * Checks signed packed-decimal arithmetic on numbers of 6 or 12 bytes, two digits to a byte,
 * highest digits first, with negatives in ten's complement (-1 is a run of 9s). A data slot fills
 * a table with byte patterns written as hex text; its partner runs once per row, loads the bytes,
 * calls the operation and compares the resulting bytes and status. Where both widths are tested,
 * the row's byte count picks the type. Amounts such as 1,00 stand for the integer 100. The last
 * two tests instead drive bcdoracle, first with invalid nibbles, then with random operands from
 * one fixed seed.
 */
#include "BcdCore.h"
#include "BcdOracle.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cstring>
#include <random>

namespace {

// "99 99 00" -> bytes; blanks are only for reading.
QByteArray hexBytes(const char *text)
{
    // The byte count of the result matters: value() insists on it, and several tests use it to
    // choose between the 6-byte and 12-byte type.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Loads raw bytes into a value without any check of the digits, so invalid nibbles such as 0xFF
// can be set up as well.
template <typename T>
T value(const QByteArray &bytes)
{
    // A table row with a missing or extra byte ends the whole run here; without this stop the copy
    // below could read past the end of the array.
    if (bytes.size() != T::size)
        qFatal("test value needs %d bytes, got %d", int(T::size), int(bytes.size()));
    T v;
    std::memcpy(v.b, bytes.constData(), T::size);
    return v;
}

// Gives the stored bytes back so that a failed QCOMPARE prints them. The length is passed
// explicitly because the values are full of zero bytes, at which a plain C string would end.
template <typename T>
QByteArray bytesOf(const T &v)
{
    return QByteArray(reinterpret_cast<const char *>(v.b), T::size);
}

// Twelve digits, so the signed range is -500000000000 to 499999999999.
tBcdVal v6(const char *text)
{
    return value<tBcdVal>(hexBytes(text));
}

// Twenty-four digits, so the signed range is -5 * 10^23 to 5 * 10^23 - 1.
tBcdValEx v12(const char *text)
{
    return value<tBcdValEx>(hexBytes(text));
}

const char *const kZero12 = "00 00 00 00 00 00 00 00 00 00 00 00";
// Not valid decimal digits, which makes it a good prefill for outputs: a byte that an operation
// forgets to write stays FF and fails the comparison.
const char *const kFF12 = "FF FF FF FF FF FF FF FF FF FF FF FF";

} // namespace

// QtTest calls the private slots in the order declared. A slot named like a test plus _data is not
// a test itself; it runs first and supplies the rows, so the two names must stay in step.
class BcdCoreTest : public QObject
{
    Q_OBJECT
private slots:
    void valuesStartAtZero();

    void signAndWidth_data();
    void signAndWidth();

    void addSubInc_data();
    void addSubInc();

    void negate_data();
    void negate();

    void compare_data();
    void compare();

    void multiply_data();
    void multiply();

    void divide_data();
    void divide();

    void shiftRight_data();
    void shiftRight();

    void shiftLeftAndPow10_data();
    void shiftLeftAndPow10();

    void text_data();
    void text();
    void textNeverPassesItsBuffer();

    void toBinary_data();
    void toBinary();

    void invalidBytesStayBounded();

    void agreesWithIntegerArithmetic();
};

// Builds both types over memory filled with 0xAB. The placement new has no parentheses, so the
// language adds no zeroing of its own: the zeros have to come from the type, or the fill would
// show through.
void BcdCoreTest::valuesStartAtZero()
{
    // Record structures holding these rely on value-initialisation giving zero.
    alignas(tBcdValEx) unsigned char raw[sizeof(tBcdValEx)];
    std::memset(raw, 0xAB, sizeof raw);
    const tBcdValEx *ex = new (raw) tBcdValEx;
    QVERIFY(BcdIsZero(ex));
    // The first object left the buffer zeroed, so without a second fill the 6-byte check would
    // pass whatever its type did.
    std::memset(raw, 0xAB, sizeof raw);
    const tBcdVal *v = new (raw) tBcdVal;
    QVERIFY(BcdIsZero(v));
}

// Extend, narrow and the sign tests, on the byte patterns at the sign boundary.
void BcdCoreTest::signAndWidth_data()
{
    // Narrowing succeeds when the upper six bytes are pure sign fill (00 or 99) and the lower half
    // has the same sign. The rows sit on both sides of each of these conditions.
    QTest::addColumn<QByteArray>("narrowIn");  // 12 bytes
    QTest::addColumn<int>("narrowStatus");
    QTest::addColumn<QByteArray>("narrowOut"); // 6 bytes, or empty: output untouched
    QTest::addColumn<bool>("negative");

    QTest::newRow("minus 1,00") << hexBytes("99 99 99 99 99 99 99 99 99 99 99 00") << 0
                                << hexBytes("99 99 99 99 99 00") << true;
    QTest::newRow("zero") << hexBytes(kZero12) << 0 << hexBytes("00 00 00 00 00 00") << false;
    QTest::newRow("largest") << hexBytes("00 00 00 00 00 00 49 99 99 99 99 99") << 0
                             << hexBytes("49 99 99 99 99 99") << false;
    QTest::newRow("smallest") << hexBytes("99 99 99 99 99 99 50 00 00 00 00 00") << 0
                              << hexBytes("50 00 00 00 00 00") << true;
    // The upper half is plain zeros, yet the lower half starts with 50: +500000000000 would read
    // as -500000000000 in 6 bytes, so it has to be refused.
    QTest::newRow("would turn negative") << hexBytes("00 00 00 00 00 00 50 00 00 00 00 00") << 1 << QByteArray()
                                         << false;
    // The mirror case: -500000000001 would read as +499999999999 in 6 bytes.
    QTest::newRow("would turn positive") << hexBytes("99 99 99 99 99 99 49 99 99 99 99 99") << 1 << QByteArray()
                                         << true;
    // 10^12 needs a thirteenth digit. Its lower half is all zeros, so narrowing by copying the low
    // bytes would silently give 0.
    QTest::newRow("too large") << hexBytes("00 00 00 00 00 01 00 00 00 00 00 00") << 1 << QByteArray() << false;
    QTest::newRow("too small") << hexBytes("99 99 99 99 99 98 99 99 99 99 99 99") << 1 << QByteArray() << true;
    // The sign is decided on the whole first byte: 0x49 is the highest positive one and 0x4A
    // already counts as negative. Looking at the high digit 4 alone would give the other answer.
    QTest::newRow("first byte 0x4A is negative") << hexBytes("4A 00 00 00 00 00 00 00 00 00 00 00") << 1
                                                 << QByteArray() << true;
}

void BcdCoreTest::signAndWidth()
{
    QFETCH(QByteArray, narrowIn);
    QFETCH(int, narrowStatus);
    QFETCH(QByteArray, narrowOut);
    QFETCH(bool, negative);

    const tBcdValEx wide = value<tBcdValEx>(narrowIn);
    QCOMPARE(BcdIsNeg(&wide), negative);

    // Recognisable digits go in first, so that the refused rows can prove that narrowing leaves
    // its output alone.
    tBcdVal narrow = v6("12 34 56 78 90 12");
    QCOMPARE(BcdNarrow(&wide, &narrow), narrowStatus);
    if (narrowStatus == 0) {
        QCOMPARE(bytesOf(narrow), narrowOut);
        QCOMPARE(BcdIsNeg(&narrow), negative);
        // Extending gives back the 24-digit pattern.
        tBcdValEx back = v12(kFF12);
        // For -1,00 the upper six bytes must become 99, for positive values 00. The FF prefill
        // exposes a sign extension that skips them.
        BcdExtend(&narrow, &back);
        QCOMPARE(bytesOf(back), narrowIn);
    } else {
        QCOMPARE(bytesOf(narrow), hexBytes("12 34 56 78 90 12"));
    }
}

void BcdCoreTest::addSubInc_data()
{
    // Sums and differences are taken modulo 10^12 or 10^24 according to width, and a wrap is not
    // reported: the status stays 0 even where the sign flips.
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<QByteArray>("sum");
    QTest::addColumn<QByteArray>("difference"); // a - b

    QTest::newRow("24 nines plus 1 wraps to zero")
        << hexBytes("99 99 99 99 99 99 99 99 99 99 99 99") << hexBytes("00 00 00 00 00 00 00 00 00 00 00 01")
        << hexBytes(kZero12) << hexBytes("99 99 99 99 99 99 99 99 99 99 99 98");
    // 9999 + 1 = 10000: the carry has to leave the last byte, pass through the next and land in a
    // third.
    QTest::newRow("carry through every pair") << hexBytes("00 00 00 00 00 00 00 00 00 00 99 99")
                                              << hexBytes("00 00 00 00 00 00 00 00 00 00 00 01")
                                              << hexBytes("00 00 00 00 00 00 00 00 00 01 00 00")
                                              << hexBytes("00 00 00 00 00 00 00 00 00 00 99 98");
    // -100 + 50 = -50, stored as 10^12 - 50, which ends in 99 50; -100 - 50 = -150 ends in 98 50.
    // No separate sign handling is needed for mixed signs.
    QTest::newRow("minus 1,00 and 0,50") << hexBytes("99 99 99 99 99 00") << hexBytes("00 00 00 00 00 50")
                                        << hexBytes("99 99 99 99 99 50") << hexBytes("99 99 99 99 98 50");
    QTest::newRow("largest plus one wraps to smallest") << hexBytes("49 99 99 99 99 99")
                                                        << hexBytes("00 00 00 00 00 01")
                                                        << hexBytes("50 00 00 00 00 00")
                                                        << hexBytes("49 99 99 99 99 98");
    // 0 - 1 borrows through all six bytes and leaves the pattern for -1.
    QTest::newRow("borrow from the top") << hexBytes("00 00 00 00 00 00") << hexBytes("00 00 00 00 00 01")
                                         << hexBytes("00 00 00 00 00 01") << hexBytes("99 99 99 99 99 99");
}

// Runs one row for one width. A failing QCOMPARE returns from this helper alone, which is enough
// because the calling slot does nothing afterwards.
template <typename T>
static void checkAddSubInc(const QByteArray &aBytes, const QByteArray &bBytes, const QByteArray &sum,
                           const QByteArray &difference)
{
    const T b = value<T>(bBytes);
    T a = value<T>(aBytes);
    QCOMPARE(BcdAdd(&a, &b), 0);
    QCOMPARE(bytesOf(a), sum);
    // BcdAdd works in place and has overwritten a, so it is loaded again before the subtraction.
    a = value<T>(aBytes);
    QCOMPARE(BcdSub(&a, &b), 0);
    QCOMPARE(bytesOf(a), difference);
    // Adding one by increment agrees with adding the value one.
    T one;
    // The last byte holds the lowest two digits, so this makes the value 1. It relies on the other
    // bytes starting at zero, which valuesStartAtZero() checks.
    one.b[T::size - 1] = 1;
    T viaAdd = value<T>(aBytes);
    BcdAdd(&viaAdd, &one);
    T viaInc = value<T>(aBytes);
    QCOMPARE(BcdInc(&viaInc), 0);
    QCOMPARE(bytesOf(viaInc), bytesOf(viaAdd));
}

void BcdCoreTest::addSubInc()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(QByteArray, sum);
    QFETCH(QByteArray, difference);
    // Any row that is not 6 bytes long goes to the 12-byte type, where value() stops the run if
    // the length is wrong.
    if (a.size() == 6)
        checkAddSubInc<tBcdVal>(a, b, sum, difference);
    else
        checkAddSubInc<tBcdValEx>(a, b, sum, difference);
}

void BcdCoreTest::negate_data()
{
    // Negation is 10^12 - v (10^24 - v when wide), modulo the same power. So 100 becomes
    // 999999999900, and doing it twice gives the input back.
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");

    QTest::newRow("1,00") << hexBytes("00 00 00 00 01 00") << hexBytes("99 99 99 99 99 00");
    QTest::newRow("minus 1,00") << hexBytes("99 99 99 99 99 00") << hexBytes("00 00 00 00 01 00");
    // The complement of zero is 10^12, whose leading 1 does not fit and drops off. Zero therefore
    // has one pattern and no negative twin.
    QTest::newRow("zero stays zero") << hexBytes("00 00 00 00 00 00") << hexBytes("00 00 00 00 00 00");
    // 10^12 - 500000000000 is 500000000000 again. The minimum has no positive counterpart, so code
    // that negates to get a magnitude has to allow for a result that still reads as negative.
    QTest::newRow("minimum gives itself") << hexBytes("50 00 00 00 00 00") << hexBytes("50 00 00 00 00 00");
    QTest::newRow("wide minus one") << hexBytes("99 99 99 99 99 99 99 99 99 99 99 99")
                                    << hexBytes("00 00 00 00 00 00 00 00 00 00 00 01");
}

void BcdCoreTest::negate()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    if (in.size() == 6) {
        tBcdVal v = value<tBcdVal>(in);
        BcdNeg(&v);
        QCOMPARE(bytesOf(v), out);
        // BcdIsZero is checked in both directions: true for the zero row, false for the others.
        QCOMPARE(BcdIsZero(&v), out == QByteArray(6, '\0'));
    } else {
        tBcdValEx v = value<tBcdValEx>(in);
        BcdNeg(&v);
        QCOMPARE(bytesOf(v), out);
    }
}

void BcdCoreTest::compare_data()
{
    // BcdCmp orders by signed value and gives exactly -1, 0 or 1. With no second operand it
    // compares with zero, so the result is the sign of the first.
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b"); // empty: no second operand
    QTest::addColumn<int>("result");

    const QByteArray minusOne = hexBytes("99 99 99 99 99 99 99 99 99 99 99 99");
    const QByteArray zero = hexBytes(kZero12);
    const QByteArray five = hexBytes("00 00 00 00 00 00 00 00 00 00 00 05");
    // As raw bytes 99... is greater than 00..., so a plain memcmp would get this row and the next
    // one the wrong way round.
    QTest::newRow("-1 < 0") << minusOne << zero << -1;
    QTest::newRow("0 > -1") << zero << minusOne << 1;
    QTest::newRow("5 against nothing") << five << QByteArray() << 1;
    QTest::newRow("-1 against nothing") << minusOne << QByteArray() << -1;
    QTest::newRow("0 against nothing") << zero << QByteArray() << 0;
    QTest::newRow("equal") << five << five << 0;
    // Within one sign, ten's complement keeps the byte order: ...98 is below ...99, as -2 is below
    // -1.
    QTest::newRow("-2 < -1") << hexBytes("99 99 99 99 99 99 99 99 99 99 99 98") << minusOne << -1;
    QTest::newRow("smallest < largest") << hexBytes("50 00 00 00 00 00 00 00 00 00 00 00")
                                        << hexBytes("49 99 99 99 99 99 99 99 99 99 99 99") << -1;
}

void BcdCoreTest::compare()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, result);
    const tBcdValEx x = value<tBcdValEx>(a);
    // An empty array cannot pass through value(), which would stop the run, so it serves as the
    // mark for a null second operand.
    if (b.isEmpty()) {
        QCOMPARE(BcdCmp(&x, nullptr), result);
    } else {
        const tBcdValEx y = value<tBcdValEx>(b);
        QCOMPARE(BcdCmp(&x, &y), result);
    }
}

// Products checked with python3 (decimal integers), independent of __int128.
void BcdCoreTest::multiply_data()
{
    // The product is 12 bytes for both operand widths and is kept modulo 10^24. Two 6-byte
    // operands cannot overflow it: the largest magnitude is 25 * 10^22, below the limit of 5 *
    // 10^23.
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<QByteArray>("product");

    QTest::newRow("123456789012 * 987654321098")
        << hexBytes("00 00 00 00 00 00 12 34 56 78 90 12") << hexBytes("00 00 00 00 00 00 98 76 54 32 10 98")
        << hexBytes("12 19 32 63 11 36 58 58 86 17 51 76");
    // 1234567890123 * (10^16 - 1) has 29 digits. The lowest 24 are kept, and the status is still
    // 0.
    QTest::newRow("wraps modulo 10^24")
        << hexBytes("00 00 00 00 00 01 23 45 67 89 01 23") << hexBytes("00 00 00 00 99 99 99 99 99 99 99 99")
        << hexBytes("67 89 01 22 99 98 76 54 32 10 98 77");
    // Taken as unsigned, this is (10^24 - 1)^2 = 10^48 - 2 * 10^24 + 1, which leaves 1 modulo
    // 10^24. Full-width operands therefore need no sign treatment.
    QTest::newRow("-1 * -1") << hexBytes("99 99 99 99 99 99 99 99 99 99 99 99")
                             << hexBytes("99 99 99 99 99 99 99 99 99 99 99 99")
                             << hexBytes("00 00 00 00 00 00 00 00 00 00 00 01");
    // -12300 * 2300 = -28290000. Two decimals times two decimals give four, so this product reads
    // as -2829,0000.
    QTest::newRow("-123,00 * 23,00") << hexBytes("99 99 99 99 99 99 99 99 99 98 77 00")
                                     << hexBytes("00 00 00 00 00 00 00 00 00 00 23 00")
                                     << hexBytes("99 99 99 99 99 99 99 99 71 71 00 00");
    // -100 * -100 = 10000. Without the extension, 999999999900 squared would give
    // 999999999800000000010000, because wrapping helps only at the full 24 digits.
    QTest::newRow("6 bytes are sign-extended first") << hexBytes("99 99 99 99 99 00") << hexBytes("99 99 99 99 99 00")
                                                     << hexBytes("00 00 00 00 00 00 00 00 00 01 00 00");
    QTest::newRow("6 bytes: smallest squared") << hexBytes("50 00 00 00 00 00") << hexBytes("50 00 00 00 00 00")
                                               << hexBytes("25 00 00 00 00 00 00 00 00 00 00 00");
}

void BcdCoreTest::multiply()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(QByteArray, product);
    // The product must replace the old content completely; adding onto what was there, or leaving
    // high bytes unwritten, shows up against the FF fill.
    tBcdValEx p = v12(kFF12);
    if (a.size() == 6) {
        const tBcdVal x = value<tBcdVal>(a), y = value<tBcdVal>(b);
        QCOMPARE(BcdMul(&p, &x, &y), 0);
    } else {
        const tBcdValEx x = value<tBcdValEx>(a), y = value<tBcdValEx>(b);
        QCOMPARE(BcdMul(&p, &x, &y), 0);
    }
    QCOMPARE(bytesOf(p), product);
}

void BcdCoreTest::divide_data()
{
    // Division accepts operands from 0 to 10^23 - 1, so the top digit must be 0, and the divisor
    // must not be zero. The quotient is cut off, not rounded: 1234 / 100 gives 12, remainder 34.
    QTest::addColumn<QByteArray>("dividend");
    QTest::addColumn<QByteArray>("divisor");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("quotient");
    QTest::addColumn<QByteArray>("remainder");

    const QByteArray zero = hexBytes(kZero12);
    QTest::newRow("1234 / 100") << hexBytes("00 00 00 00 00 00 00 00 00 00 12 34")
                                << hexBytes("00 00 00 00 00 00 00 00 00 00 01 00") << 0
                                << hexBytes("00 00 00 00 00 00 00 00 00 00 00 12")
                                << hexBytes("00 00 00 00 00 00 00 00 00 00 00 34");
    QTest::newRow("5 / 7") << hexBytes("00 00 00 00 00 00 00 00 00 00 00 05")
                           << hexBytes("00 00 00 00 00 00 00 00 00 00 00 07") << 0 << zero
                           << hexBytes("00 00 00 00 00 00 00 00 00 00 00 05");
    // Checked with python3 divmod.
    QTest::newRow("23 digits / 7 digits") << hexBytes("09 87 65 43 21 09 87 65 43 21 09 87")
                                          << hexBytes("00 00 00 00 00 00 00 00 01 23 45 67") << 0
                                          << hexBytes("00 00 00 08 00 00 05 84 09 04 26 38")
                                          << hexBytes("00 00 00 00 00 00 00 00 00 74 32 41");
    // A nine in each place is the longest run of subtractions that a digit-by-digit division can
    // meet.
    QTest::newRow("every quotient digit 9") << hexBytes("09 99 99 99 99 99 99 99 99 99 99 99")
                                            << hexBytes("00 00 00 00 00 00 00 00 00 00 00 01") << 0
                                            << hexBytes("09 99 99 99 99 99 99 99 99 99 99 99") << zero;
    QTest::newRow("largest dividend / largest divisor")
        << hexBytes("09 99 99 99 99 99 99 99 99 99 99 99") << hexBytes("09 99 99 99 99 99 99 99 99 99 99 99") << 0
        << hexBytes("00 00 00 00 00 00 00 00 00 00 00 01") << zero;
    QTest::newRow("divisor longer than dividend") << hexBytes("00 00 00 00 00 00 00 00 00 00 12 34")
                                                  << hexBytes("00 00 00 00 00 00 00 00 00 01 00 00") << 0 << zero
                                                  << hexBytes("00 00 00 00 00 00 00 00 00 00 12 34");
    // 123,00 includes the tax: 12300 * 2300 = 28290000, divided by 10000 + 2300 = 12300, gives
    // 2300, that is 23,00.
    QTest::newRow("VAT of 123,00 at 23 %") << hexBytes("00 00 00 00 00 00 00 00 28 29 00 00")
                                           << hexBytes("00 00 00 00 00 00 00 00 00 01 23 00") << 0
                                           << hexBytes("00 00 00 00 00 00 00 00 00 00 23 00") << zero;

    // Refused operands: status 1 with a zero quotient and remainder.
    QTest::newRow("zero divisor") << hexBytes("00 00 00 00 00 00 00 00 00 00 12 34") << zero << 1 << zero << zero;
    QTest::newRow("zero by zero") << zero << zero << 1 << zero << zero;
    QTest::newRow("negative dividend") << hexBytes("99 99 99 99 99 99 99 99 99 99 99 99")
                                       << hexBytes("00 00 00 00 00 00 00 00 00 00 00 07") << 1 << zero << zero;
    QTest::newRow("negative divisor") << hexBytes("00 00 00 00 00 00 00 00 00 00 00 07")
                                      << hexBytes("99 99 99 99 99 99 99 99 99 99 99 99") << 1 << zero << zero;
    // The smallest positive dividend that is refused. It is a valid number, but its top digit is
    // not 0.
    QTest::newRow("dividend of 10^23") << hexBytes("10 00 00 00 00 00 00 00 00 00 00 00")
                                       << hexBytes("00 00 00 00 00 00 00 00 00 00 00 07") << 1 << zero << zero;
    // Invalid bytes are turned away by status as well, so a field filled with 0xFF yields zeros
    // and not a meaningless quotient.
    QTest::newRow("0xFF operands") << hexBytes(kFF12) << hexBytes(kFF12) << 1 << zero << zero;
    QTest::newRow("0xFF divisor") << hexBytes("00 00 00 00 00 00 00 00 00 00 12 34") << hexBytes(kFF12) << 1 << zero
                                  << zero;
}

void BcdCoreTest::divide()
{
    QFETCH(QByteArray, dividend);
    QFETCH(QByteArray, divisor);
    QFETCH(int, status);
    QFETCH(QByteArray, quotient);
    QFETCH(QByteArray, remainder);

    const tBcdValEx a = value<tBcdValEx>(dividend), b = value<tBcdValEx>(divisor);
    // Both outputs start as FF because a refused division has to write zeros into them, unlike
    // BcdNarrow, which leaves its output alone when it refuses.
    tBcdValEx q = v12(kFF12), r = v12(kFF12);
    QCOMPARE(BcdDiv(&q, &a, &b, &r), status);
    QCOMPARE(bytesOf(q), quotient);
    QCOMPARE(bytesOf(r), remainder);

    // Quotient and remainder rebuild the dividend.
    if (status == 0) {
        // For 1234 / 100 this is 12 * 100 + 34. Refused rows are left out, since their zero
        // quotient and remainder say nothing about the dividend.
        tBcdValEx check;
        BcdMul(&check, &q, &b);
        BcdAdd(&check, &r);
        QCOMPARE(bytesOf(check), dividend);
    }
}

void BcdCoreTest::shiftRight_data()
{
    // Shifting right by k digits divides by 10^k and rounds down, towards minus infinity, because
    // the freed places are filled with the sign digit. With rounding, 1 is added when the first
    // dropped digit is 5 or more.
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<int>("digits");
    QTest::addColumn<bool>("round");
    QTest::addColumn<bool>("withRemainder");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("remainder"); // only with withRemainder

    const QByteArray none;
    QTest::newRow("12,50 rounds to 13") << hexBytes("00 00 00 00 12 50") << 2 << true << false << 0
                                        << hexBytes("00 00 00 00 00 13") << none;
    QTest::newRow("12,49 rounds to 12") << hexBytes("00 00 00 00 12 49") << 2 << true << false << 0
                                        << hexBytes("00 00 00 00 00 12") << none;
    // -1250 is stored as ...87 50. Dropping 50 leaves ...87 (-13), and the 5 adds one to give
    // ...88 (-12). Halves thus go upwards for both signs, not away from zero.
    QTest::newRow("-12,50 rounds up to -12") << hexBytes("99 99 99 99 87 50") << 2 << true << false << 0
                                             << hexBytes("99 99 99 99 99 88") << none;
    // -1251 is stored as ...87 49. The first dropped digit is 4, so nothing is added and ...87
    // (-13) stays.
    QTest::newRow("-12,51 rounds to -13") << hexBytes("99 99 99 99 87 49") << 2 << true << false << 0
                                          << hexBytes("99 99 99 99 99 87") << none;
    QTest::newRow("-12,50 floors to -13") << hexBytes("99 99 99 99 87 50") << 2 << false << false << 0
                                          << hexBytes("99 99 99 99 99 87") << none;
    // Three digits are a byte and a half, so the digits must also move between the halves of a
    // byte; 1234567 splits into 1234 and 567.
    QTest::newRow("odd digit count") << hexBytes("00 00 01 23 45 67") << 3 << false << true << 0
                                     << hexBytes("00 00 00 00 12 34") << hexBytes("00 00 00 00 05 67");
    // Asking for a remainder switches rounding off even when round is true. Otherwise the result
    // would be 13 beside a remainder of 50.
    QTest::newRow("no rounding with a remainder") << hexBytes("00 00 00 00 12 50") << 2 << true << true << 0
                                                  << hexBytes("00 00 00 00 00 12") << hexBytes("00 00 00 00 00 50");
    // The dropped digits 50 are kept under a fill of 9s, so the remainder reads as -50 next to the
    // rounded-down -13.
    QTest::newRow("negative remainder takes the sign digit")
        << hexBytes("99 99 99 99 87 50") << 2 << false << true << 0 << hexBytes("99 99 99 99 99 87")
        << hexBytes("99 99 99 99 99 50");
    QTest::newRow("by zero digits") << hexBytes("00 00 00 00 12 50") << 0 << true << true << 0
                                    << hexBytes("00 00 00 00 12 50") << hexBytes("00 00 00 00 00 00");
    // The most that 12 digits allow: the top digit 5 ends in the last place under eleven 9s, and
    // -500000000000 becomes -5.
    QTest::newRow("by 11 digits") << hexBytes("50 00 00 00 00 00") << 11 << false << false << 0
                                  << hexBytes("99 99 99 99 99 95") << none;
    // A refused shift changes neither the value nor the remainder; the 77 bytes are the fill that
    // checkShiftRight() puts there beforehand.
    QTest::newRow("by 12 digits refused") << hexBytes("00 00 00 00 12 50") << 12 << false << true << 1
                                          << hexBytes("00 00 00 00 12 50") << hexBytes("77 77 77 77 77 77");
    QTest::newRow("negative count refused") << hexBytes("00 00 00 00 12 50") << -1 << false << false << 1
                                            << hexBytes("00 00 00 00 12 50") << none;
    // What is left after 23 digits is 0, but the first dropped digit is 9, so rounding alone
    // produces the 1.
    QTest::newRow("wide by 23 digits") << hexBytes("09 99 99 99 99 99 99 99 99 99 99 99") << 23 << true << false << 0
                                       << hexBytes("00 00 00 00 00 00 00 00 00 00 00 01") << none;
    QTest::newRow("wide by 24 digits refused")
        << hexBytes("09 99 99 99 99 99 99 99 99 99 99 99") << 24 << true << false << 1
        << hexBytes("09 99 99 99 99 99 99 99 99 99 99 99") << none;
}

template <typename T>
static void checkShiftRight(const QByteArray &in, int digits, bool round, bool withRemainder, int status,
                            const QByteArray &out, const QByteArray &remainder)
{
    T v = value<T>(in);
    T r;
    // The fill has to match the 77 bytes expected by the refused row in the table. It also shows a
    // remainder that was written only in part.
    std::memset(r.b, 0x77, T::size);
    QCOMPARE(BcdShiftRight(&v, withRemainder ? &r : nullptr, digits, round), status);
    QCOMPARE(bytesOf(v), out);
    if (withRemainder)
        QCOMPARE(bytesOf(r), remainder);
}

void BcdCoreTest::shiftRight()
{
    QFETCH(QByteArray, in);
    QFETCH(int, digits);
    QFETCH(bool, round);
    QFETCH(bool, withRemainder);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, remainder);
    if (in.size() == 6)
        checkShiftRight<tBcdVal>(in, digits, round, withRemainder, status, out, remainder);
    else
        checkShiftRight<tBcdValEx>(in, digits, round, withRemainder, status, out, remainder);
}

void BcdCoreTest::shiftLeftAndPow10_data()
{
    // Each row gives one k to two independent operations. BcdShiftLeft multiplies by 10^k and
    // refuses a negative value or a result outside the positive range; BcdPow10 writes 10^k and
    // looks only at whether k is below the digit count.
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("shiftStatus");
    QTest::addColumn<QByteArray>("shifted");
    QTest::addColumn<int>("powStatus");
    QTest::addColumn<QByteArray>("pow"); // also what a refused power leaves: the input

    QTest::newRow("k = 4") << hexBytes("00 00 00 00 00 00 00 00 00 00 12 34") << 4 << 0
                           << hexBytes("00 00 00 00 00 00 00 00 12 34 00 00") << 0
                           << hexBytes("00 00 00 00 00 00 00 00 00 01 00 00");
    // 1234 * 1000 = 1234000. With an odd k the digits change halves within their bytes.
    QTest::newRow("k = 3, odd") << hexBytes("00 00 00 00 12 34") << 3 << 0 << hexBytes("00 00 01 23 40 00") << 0
                                << hexBytes("00 00 00 00 10 00");
    QTest::newRow("k = 0") << hexBytes("00 00 00 00 12 34") << 0 << 0 << hexBytes("00 00 00 00 12 34") << 0
                           << hexBytes("00 00 00 00 00 01");
    // 5 * 10^11 fits in 12 digits, but its first byte would be 50 and it would read as negative.
    // The shift is refused and the value stays, while 10^11 itself is fine.
    QTest::newRow("top digit would be 5") << hexBytes("00 00 00 00 00 05") << 11 << 1 << hexBytes("00 00 00 00 00 05")
                                          << 0 << hexBytes("10 00 00 00 00 00");
    QTest::newRow("top digit 4 fits") << hexBytes("00 00 00 00 00 04") << 11 << 0 << hexBytes("40 00 00 00 00 00") << 0
                                      << hexBytes("10 00 00 00 00 00");
    // 10^9 * 10^3 = 10^12 pushes the 1 off the top. The twelve remaining digits would all be zero,
    // so the check has to look at the digits that are lost.
    QTest::newRow("a dropped digit is not 0") << hexBytes("00 10 00 00 00 00") << 3 << 1
                                              << hexBytes("00 10 00 00 00 00") << 0 << hexBytes("00 00 00 00 10 00");
    // The sign is tested before the count matters: even a shift by 0 refuses -1.
    QTest::newRow("negative value") << hexBytes("99 99 99 99 99 99") << 0 << 1 << hexBytes("99 99 99 99 99 99") << 0
                                    << hexBytes("00 00 00 00 00 01");
    QTest::newRow("k = 23 on 24 digits") << hexBytes("00 00 00 00 00 00 00 00 00 00 00 04") << 23 << 0
                                         << hexBytes("40 00 00 00 00 00 00 00 00 00 00 00") << 0
                                         << hexBytes("10 00 00 00 00 00 00 00 00 00 00 00");
    // A k equal to the digit count is out of range even for the value 0, which would lose nothing.
    QTest::newRow("k = 24 refused") << hexBytes("00 00 00 00 00 00 00 00 00 00 00 00") << 24 << 1
                                    << hexBytes(kZero12) << 1 << hexBytes(kZero12);
    QTest::newRow("k = 12 refused on 12 digits") << hexBytes("00 00 00 00 00 00") << 12 << 1
                                                 << hexBytes("00 00 00 00 00 00") << 1 << hexBytes("00 00 00 00 00 00");
    QTest::newRow("negative k refused") << hexBytes("00 00 00 00 00 07") << -1 << 1 << hexBytes("00 00 00 00 00 07")
                                        << 1 << hexBytes("00 00 00 00 00 07");
}

template <typename T>
static void checkShiftLeftAndPow10(const QByteArray &in, int k, int shiftStatus, const QByteArray &shifted,
                                   int powStatus, const QByteArray &pow)
{
    T v = value<T>(in);
    QCOMPARE(BcdShiftLeft(&v, k), shiftStatus);
    QCOMPARE(bytesOf(v), shifted);
    // Starting from the input and not from zero lets a refused power prove that it wrote nothing.
    T p = value<T>(in);
    QCOMPARE(BcdPow10(&p, k), powStatus);
    QCOMPARE(bytesOf(p), powStatus ? in : pow);
}

void BcdCoreTest::shiftLeftAndPow10()
{
    QFETCH(QByteArray, in);
    QFETCH(int, k);
    QFETCH(int, shiftStatus);
    QFETCH(QByteArray, shifted);
    QFETCH(int, powStatus);
    QFETCH(QByteArray, pow);
    if (in.size() == 6)
        checkShiftLeftAndPow10<tBcdVal>(in, k, shiftStatus, shifted, powStatus, pow);
    else
        checkShiftLeftAndPow10<tBcdValEx>(in, k, shiftStatus, shifted, powStatus, pow);
}

void BcdCoreTest::text_data()
{
    // The last decimals digits go after the comma, and at least one digit stands before it, so 5
    // with two decimals is 0,05. The count is limited to the range from 0 to the number of digits.
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<char>("groupSep");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("0,00") << hexBytes("00 00 00 00 00 00") << 2 << char(0) << QByteArray("0,00");
    QTest::newRow("0,05") << hexBytes("00 00 00 00 00 05") << 2 << char(0) << QByteArray("0,05");
    QTest::newRow("-1,00") << hexBytes("99 99 99 99 99 00") << 2 << char(0) << QByteArray("-1,00");
    QTest::newRow("1234567,89") << hexBytes("00 01 23 45 67 89") << 2 << char(0) << QByteArray("1234567,89");
    QTest::newRow("1 234 567,89") << hexBytes("00 01 23 45 67 89") << 2 << ' ' << QByteArray("1 234 567,89");
    // Six whole digits end exactly on a group boundary, where a separator could slip in ahead of
    // the first digit.
    QTest::newRow("no group before the first digit")
        << hexBytes("00 00 12 34 56 00") << 2 << ' ' << QByteArray("123 456,00");
    QTest::newRow("quantity with 3 decimals") << hexBytes("00 00 00 01 25 00") << 3 << char(0) << QByteArray("12,500");
    QTest::newRow("no decimals") << hexBytes("00 00 00 00 00 00") << 0 << char(0) << QByteArray("0");
    QTest::newRow("negative decimals count as none") << hexBytes("00 00 00 00 01 50") << -3 << char(0)
                                                     << QByteArray("150");
    QTest::newRow("all digits decimals") << hexBytes("12 34 56 78 90 12") << 12 << char(0)
                                         << QByteArray("0,123456789012");
    // Behind the comma the groups are counted from the left, so the short group comes last:
    // 123.456.7.
    QTest::newRow("fraction groups") << hexBytes("00 00 01 23 45 67") << 7 << '.'
                                     << QByteArray("0,123.456.7");
    QTest::newRow("decimals clamped to the digits") << hexBytes("12 34 56 78 90 12") << 40 << char(0)
                                                    << QByteArray("0,123456789012");
    // The minimum is its own negation, so after the minus sign the digits have to be printed as an
    // unsigned magnitude.
    QTest::newRow("smallest 6 bytes") << hexBytes("50 00 00 00 00 00") << 2 << ' '
                                      << QByteArray("-5 000 000 000,00");
    QTest::newRow("smallest 12 bytes") << hexBytes("50 00 00 00 00 00 00 00 00 00 00 00") << 2 << char(0)
                                       << QByteArray("-5000000000000000000000,00");
    QTest::newRow("smallest 12 bytes grouped") << hexBytes("50 00 00 00 00 00 00 00 00 00 00 00") << 2 << ' '
                                               << QByteArray("-5 000 000 000 000 000 000 000,00");
    // The longest text in the table: sign, 0 and comma, 24 digits and 7 separators make 34
    // characters, before the terminator.
    QTest::newRow("smallest 12 bytes, all decimals, grouped")
        << hexBytes("50 00 00 00 00 00 00 00 00 00 00 00") << 24 << ' '
        << QByteArray("-0,500 000 000 000 000 000 000 000");
}

void BcdCoreTest::text()
{
    QFETCH(QByteArray, in);
    QFETCH(int, decimals);
    QFETCH(char, groupSep);
    QFETCH(QByteArray, text);

    // Exactly as large as the text needs: one byte less must cut it short.
    QVERIFY(size_t(text.size()) < kBcdTextMax);
    // One byte for the terminator, then eight guard bytes that the conversion is not told about
    // and must leave as '#'.
    QByteArray out(text.size() + 1 + 8, '#');
    QCOMPARE(Bcd2Asc(out.data(), size_t(text.size() + 1), reinterpret_cast<const quint8 *>(in.constData()),
                     in.size(), decimals, ',', groupSep),
             0);
    // Reads up to the terminator, so a missing one would let the '#' guard bytes into the
    // comparison.
    QCOMPARE(QByteArray(out.constData()), text);
    QCOMPARE(out.mid(text.size() + 1), QByteArray(8, '#'));

    // Now the stated size has no room for the last character. For "0,00" that is 4 bytes: the
    // result is "0,0" with its terminator and status 1.
    QByteArray shortOut(text.size() + 8, '#');
    QCOMPARE(Bcd2Asc(shortOut.data(), size_t(text.size()), reinterpret_cast<const quint8 *>(in.constData()),
                     in.size(), decimals, ',', groupSep),
             1);
    QCOMPARE(QByteArray(shortOut.constData()), text.left(text.size() - 1));
    QCOMPARE(shortOut.mid(text.size()), QByteArray(8, '#'));
}

void BcdCoreTest::textNeverPassesItsBuffer()
{
    // The minimum needs a sign as well as the full 24 digits, which makes it the hardest value to
    // fit.
    const tBcdValEx smallest = v12("50 00 00 00 00 00 00 00 00 00 00 00");
    char guard[kBcdTextMax + 8];
    for (size_t size = 0; size <= kBcdTextMax; ++size) {
        for (int decimals = -1; decimals <= 25; ++decimals) {
            std::memset(guard, '#', sizeof guard);
            const int status = Bcd2Asc(guard, size, &smallest, decimals, ',', ' ');
            // The check starts at the stated size, so it covers the rest of the real text area as
            // well as the eight spare bytes.
            for (size_t i = size; i < sizeof guard; ++i)
                QVERIFY2(guard[i] == '#', qPrintable(QStringLiteral("size %1 decimals %2").arg(size).arg(decimals)));
            // Text that is cut short must still be terminated within its size. Size 0 is excluded
            // because there is no byte to hold the terminator.
            if (size > 0)
                QVERIFY(std::memchr(guard, '\0', size) != nullptr);
            // A buffer of kBcdTextMax has to be enough for each tried number of decimals,
            // including -1 and 25, which lie outside the 24 digits.
            if (size == kBcdTextMax)
                QCOMPARE(status, 0);
        }
    }
    // Unusable arguments are refused, not dereferenced.
    char out[kBcdTextMax] = "x";
    // With size 0 not even a terminator may be written, so the 'x' has to survive.
    QCOMPARE(Bcd2Asc(out, 0, &smallest, 2, ',', 0), 1);
    QCOMPARE(out[0], 'x');
    // 13 bytes is longer than the widest value. The call is refused, but there is room in the
    // buffer, so it is left as an empty string and the old 'x' is gone.
    QCOMPARE(Bcd2Asc(out, sizeof out, smallest.b, 13, 2, ',', 0), 1);
    QCOMPARE(out[0], '\0');
    QCOMPARE(Bcd2Asc(out, sizeof out, nullptr, 6, 2, ',', 0), 1);
}

void BcdCoreTest::toBinary_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<quint32>("out");

    QTest::newRow("zero") << hexBytes("00 00 00 00 00 00") << quint32(0);
    QTest::newRow("1234567") << hexBytes("00 00 01 23 45 67") << quint32(1234567);
    // 2^32 - 1, the largest value that a quint32 holds; the next row is one higher and wraps to 0.
    QTest::newRow("largest exact") << hexBytes("00 42 94 96 72 95") << quint32(4294967295u);
    QTest::newRow("wraps at 2^32") << hexBytes("00 42 94 96 72 96") << quint32(0);
    // The digits are read as unsigned. As a signed value this pattern is -1 and would give
    // 4294967295; the expected result is 999999999999 modulo 2^32, which is 3567587327.
    QTest::newRow("12 nines wrap") << hexBytes("99 99 99 99 99 99") << quint32(999999999999ULL % 4294967296ULL);
}

void BcdCoreTest::toBinary()
{
    QFETCH(QByteArray, in);
    QFETCH(quint32, out);
    const tBcdVal v = value<tBcdVal>(in);
    // Starting from 1 keeps the rows that expect 0 from passing when nothing is written.
    quint32 got = 1;
    Bcd2Bin(&v, &got);
    QCOMPARE(got, out);
}

// Device files hold 0xFF runs; every operation must return, stay in bounds and
// give some value (ASan/UBSan builds check the bounds).
void BcdCoreTest::invalidBytesStayBounded()
{
    // Both halves invalid (FF, AA), only the low one (9F), only the high one (F9), and 4A, whose
    // first byte lies just past the positive range.
    const quint8 patterns[] = {0xFF, 0xAA, 0x9F, 0xF9, 0x4A};
    for (const quint8 p : patterns) {
        for (int op = 0; op < int(bcdoracle::Op::Count); ++op) {
            // Odd counts from -1 to 25 pass both ends of the valid range for either width, since
            // 12 and 24 digits are the limits.
            for (int k = -1; k <= 25; k += 2) {
                bcdoracle::Case c;
                c.op = bcdoracle::Op(op);
                // Over the odd values of k, bit 1 flips at each step and bit 2 at every second
                // step, so both widths are met with and without a remainder for each operation.
                c.wide = k & 2;
                std::memset(c.a, p, sizeof c.a);
                std::memset(c.b, p, sizeof c.b);
                c.k = k;
                c.round = true;
                c.remainder = k & 4;
                c.groupSep = ' ';
                QElapsedTimer timer;
                timer.start();
                const std::string err = bcdoracle::run(c, false);
                QVERIFY2(err.empty(), err.c_str());
            }
        }
    }
    const tBcdValEx ff = v12(kFF12);
    tBcdValEx q, r;
    // The first byte FF puts both operands outside the accepted range, so this is a refusal and
    // not a division.
    QCOMPARE(BcdDiv(&q, &ff, &ff, &r), 1);
    // A dividend below 10^23 with invalid nibbles and a divisor that never lets
    // the remainder turn negative: the digit loop still ends.
    const tBcdValEx oddDividend = v12("0F FF FF FF FF FF FF FF FF FF FF FF");
    const tBcdValEx oddDivisor = v12("00 00 00 00 00 00 00 00 00 00 00 0A");
    // The status and results are left unchecked because such digits have no defined quotient;
    // reaching the next line is the test.
    BcdDiv(&q, &oddDividend, &oddDivisor, &r);
    tBcdVal ff6 = v6("FF FF FF FF FF FF");
    char text[kBcdTextMax];
    // Text conversion does not refuse invalid digits. It returns 0 and still has to end its text
    // within the buffer.
    QCOMPARE(Bcd2Asc(text, sizeof text, &ff6, 2, ',', ' '), 0);
    QVERIFY(std::strlen(text) < kBcdTextMax);
}

// Random valid operands against __int128 arithmetic, with a fixed seed.
void BcdCoreTest::agreesWithIntegerArithmetic()
{
    using namespace bcdoracle;
    // The output of mt19937_64 is fixed by the standard, and the draws below use plain remainders
    // instead of library distributions, whose results may differ between implementations. A seed
    // and case number therefore name the same case everywhere.
    const quint32 seed = 20240601u;
    std::mt19937_64 rng(seed);

    // Fills n bytes with one value from six kinds, most of them chosen close to edges that evenly
    // spread digits would hardly ever hit. The order and number of draws are part of the sequence:
    // changing them changes all later cases.
    auto randomValue = [&rng](quint8 *p, int n) {
        const int digits = 2 * n;
        // 10^24 is far beyond 64 bits, hence the 128-bit type. half is 5 * 10^(digits - 1): the
        // valid values run from -half to half - 1.
        const i128 m = static_cast<i128>(pow10(digits));
        const i128 half = m / 2;
        i128 v = 0;
        switch (rng() % 6) {
        case 0: // uniform digits
            for (int i = 0; i < n; ++i) {
                const unsigned pair = rng() % 100;
                // One decimal digit per half byte: 57 becomes 0x57.
                p[i] = static_cast<quint8>(((pair / 10) << 4) | (pair % 10));
            }
            // The bytes are already complete. Going on to putSigned() would overwrite them with
            // the zero in v.
            return;
        case 1: // small values of either sign
            v = static_cast<i128>(rng() % 20001) - 10000;
            break;
        case 2: { // powers of ten and their neighbours
            const int k = static_cast<int>(rng() % digits);
            // Gives 10^k - 1, 10^k or 10^k + 1, such as 999, 1000 and 1001, where carries and
            // digit counts change. The largest k still leaves the value below half.
            v = static_cast<i128>(pow10(k)) + static_cast<i128>(rng() % 3) - 1;
            if (rng() % 2)
                v = -v;
            break;
        }
        case 3: { // around the sign boundary: minimum, maximum and neighbours
            const i128 d = static_cast<i128>(rng() % 3);
            // Yields the minimum or up to two above it, or the maximum or up to two below it; for
            // 12 digits, -500000000000 to -499999999998 and 499999999997 to 499999999999.
            v = (rng() % 2) ? -half + d : half - 1 - d;
            break;
        }
        case 4: // 0, 1 and -1
            v = static_cast<i128>(rng() % 3) - 1;
            break;
        default: { // money-sized values
            // Up to 999 999 999,99 with two decimals, which fits the 6-byte range too.
            v = static_cast<i128>(rng() % 100000000000ULL);
            if (rng() % 2)
                v = -v;
            break;
        }
        }
        putSigned(v, p, n);
    };

    QElapsedTimer timer;
    timer.start();
    int cases = 0;
    for (int i = 0; i < 600000; ++i) {
        Case c;
        c.op = Op(rng() % int(Op::Count));
        c.wide = rng() % 2;
        const int n = 12;
        randomValue(c.a, n);
        randomValue(c.b, n);
        // Cases that read 6-byte operands get fresh values for that width. The first half of a
        // small 12-byte number is mere sign fill, so without this they would see little besides 0
        // and -1.
        if (!c.wide || c.op == Op::Extend || c.op == Op::Mul6 || c.op == Op::Bin) {
            randomValue(c.a, 6);
            randomValue(c.b, 6);
        }
        // Division of non-negative operands below 10^23 is the useful path.
        if (c.op == Op::Div && rng() % 4) {
            // The mask clears the top digit and leaves 0, 1, 8 or 9 in the next, so valid digits
            // stay valid: 0x57 becomes 0x01. One case in four skips this and keeps exercising
            // refused operands.
            c.a[0] &= 0x09;
            c.b[0] &= 0x09;
            // Clearing 6 to 11 leading bytes leaves a divisor of at most 12 digits, which gives
            // long quotients. Two random 12-byte numbers would mostly be of similar length. The
            // divisor may also come out as zero.
            if (rng() % 2)
                std::memset(c.b, 0, 6 + rng() % 6);
        }
        // Runs from -2 to 25, so both negative counts and counts past the 24 digits occur.
        c.k = static_cast<int>(rng() % 28) - 2;
        c.round = rng() % 2;
        c.remainder = rng() % 2;
        c.nullB = rng() % 8 == 0;
        c.groupSep = (rng() % 2) ? ' ' : 0;
        // A quarter of the cases get a random buffer size; the + 1 brings in kBcdTextMax itself as
        // well as 0.
        c.outSize = rng() % 4 == 0 ? rng() % (kBcdTextMax + 1) : kBcdTextMax;
        // An empty string means agreement. On a mismatch the message carries the seed and index,
        // and repeating that case needs the loop run from the start, because all cases draw from
        // the same generator.
        const std::string err = run(c, true);
        if (!err.empty())
            QFAIL(qPrintable(QStringLiteral("seed %1, case %2: %3\n%4")
                                 .arg(seed)
                                 .arg(i)
                                 .arg(QString::fromStdString(describe(c)), QString::fromStdString(err))));
        ++cases;
    }
    qInfo("%d cases in %lld ms", cases, static_cast<long long>(timer.elapsed()));
}

// Supplies a main() without a GUI, so the test runs with no display. The moc include after it is
// needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(BcdCoreTest)
#include "tst_bcdcore.moc"
