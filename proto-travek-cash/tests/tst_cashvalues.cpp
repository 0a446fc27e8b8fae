/*
 * Checks how cash values turn text into seven-byte decimals and back, how integers are parsed, and
 * how large a serialised value may get. The table tests compare bytes as hex strings, so a
 * mismatch prints in readable form. A round-trip test then feeds generated texts through both
 * directions and expects identical bytes. Each test builds its own values, so the order of the
 * tests does not matter.
 */
#include "POS_Value.h"

#include <QtTest>

using namespace travek_cash;

namespace {

// Gives 14 lower-case digits, so the expected strings in the tables must be lower case too.
QString hex(const Decimal7 &d)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(d.data()), 7).toHex());
}

// The text must hold at least 14 hex digits, because seven bytes are read from the result.
Decimal7 decimalFromHex(const char *h)
{
    const QByteArray b = QByteArray::fromHex(h);
    Decimal7 d{};
    for (int i = 0; i < 7; ++i)
        d[static_cast<size_t>(i)] = static_cast<uint8_t>(b.at(i));
    return d;
}

} // namespace

// Lets the enum be stored in a QVariant, which the test table needs for addColumn and QFETCH.
Q_DECLARE_METATYPE(DecimalMode)

class TestCashValues : public QObject
{
    Q_OBJECT

private slots:
    // In the expected bytes the first is ff for Currency and Numeric and the number of decimals
    // for Quantity. The other six hold twelve decimal digits, with negatives as ten's complement:
    // -0,01 is -1 hundredth, and 1000000000000 - 1 gives 999999999999.
    void textToDecimal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<DecimalMode>("mode");
        QTest::addColumn<QString>("expected"); // seven bytes in hex, empty when refused

        const auto K = DecimalMode::Currency;
        const auto N = DecimalMode::Numeric;
        const auto Q = DecimalMode::Quantity;
        // Currency is held in hundredths, so a missing second decimal is filled up: 12.5 becomes
        // 1250.
        QTest::newRow("K 12.5") << "12.5" << K << "ff000000001250";
        QTest::newRow("K 12,50") << "12,50" << K << "ff000000001250";
        QTest::newRow("K 12") << "12" << K << "ff000000001200";
        QTest::newRow("K 12,") << "12," << K << "ff000000001200";
        QTest::newRow("K -0,01") << "-0,01" << K << "ff999999999999";
        QTest::newRow("K three decimals") << "1.234" << K << "";
        // A leading digit of 5 or more marks a negative number, so the range is lopsided:
        // 499999999999 hundredths is the largest, and -500000000000 is stored as 500000000000.
        QTest::newRow("K largest") << "4999999999.99" << K << "ff499999999999";
        QTest::newRow("K too large") << "5000000000.00" << K << "";
        QTest::newRow("K smallest") << "-5000000000.00" << K << "ff500000000000";
        QTest::newRow("K trailing blank") << "12,5 " << K << "ff000000001250";
        QTest::newRow("K blanks around") << " 12 " << K << "ff000000001200";
        QTest::newRow("K empty") << "" << K << "";
        QTest::newRow("K only blanks") << "  " << K << "";
        QTest::newRow("K letters") << "1a,00" << K << "";
        QTest::newRow("K inner blank") << "1 2,00" << K << "";
        // A separator with nothing after it is accepted for a whole number, but a digit behind it
        // is refused.
        QTest::newRow("N 42,") << "42," << N << "ff000000000042";
        QTest::newRow("N 4.2") << "4.2" << N << "";
        QTest::newRow("N blanks") << " 42 " << N << "ff000000000042";
        QTest::newRow("N 42a") << "42a" << N << "";
        QTest::newRow("N -1") << "-1" << N << "ff999999999999";
        // Twenty digits do not fit in 64 bits; the text must be refused and not wrap round to some
        // other number.
        QTest::newRow("N overflow 64 bit") << "99999999999999999999" << N << "";
        QTest::newRow("Q 1.125") << "1.125" << Q << "03000000001125";
        // Four decimals are refused even though the last is a zero, so the written digits count
        // and not the value.
        QTest::newRow("Q 1.1250") << "1.1250" << Q << "";
        QTest::newRow("Q tab and newline") << "\t1.125\n" << Q << "03000000001125";
        QTest::newRow("Q whole") << "7" << Q << "00000000000007";
        QTest::newRow("Q -0.500") << "-0.500" << Q << "03999999999500";
    }

    // A refused text must give an empty result, and the bytes are looked at only after the result
    // is known to be there.
    void textToDecimal()
    {
        QFETCH(QString, text);
        QFETCH(DecimalMode, mode);
        QFETCH(QString, expected);
        const auto dec = TextToDecimal(text.toStdString(), mode);
        if (expected.isEmpty()) {
            QVERIFY(!dec);
        } else {
            QVERIFY(dec);
            QCOMPARE(hex(*dec), expected);
        }
    }

    void getText_data()
    {
        QTest::addColumn<char>("type");
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<char>("sep");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("ok");

        QTest::newRow("K 12,50") << 'K' << "ff000000001250" << ',' << "12,50" << true;
        QTest::newRow("K -0,01") << 'K' << "ff999999999999" << ',' << "-0,01" << true;
        QTest::newRow("K 0") << 'K' << "ff000000000000" << ',' << "0,00" << true;
        QTest::newRow("K dot") << 'K' << "ff000000123456" << '.' << "1234.56" << true;
        // The complement is undone here: 500000000000 - 1000000000000 is -500000000000 hundredths.
        QTest::newRow("K most negative") << 'K' << "ff500000000000" << ',' << "-5000000000,00" << true;
        QTest::newRow("Q 0 decimals") << 'Q' << "00000000000042" << ',' << "42" << true;
        QTest::newRow("Q 1,125") << 'Q' << "03000000001125" << ',' << "1,125" << true;
        QTest::newRow("Q -0,500") << 'Q' << "03999999999500" << ',' << "-0,500" << true;
        // With twelve decimals every stored digit stands behind the separator and a leading 0 is
        // added. Thirteen is more than the digits there are and gives no text.
        QTest::newRow("Q 12 decimals") << 'Q' << "0c000000000001" << ',' << "0,000000000001" << true;
        QTest::newRow("Q 13 decimals") << 'Q' << "0d000000000001" << ',' << "" << false;
        QTest::newRow("N -1") << 'N' << "ff999999999999" << ',' << "-1" << true;
        // Each half byte must be a digit from 0 to 9. This row breaks the rule in a low half, the
        // next one in a high half.
        QTest::newRow("K bad nibble") << 'K' << "ff00000000001a" << ',' << "" << false;
        QTest::newRow("N bad high nibble") << 'N' << "fff0000000000" "0" << ',' << "" << false;
    }

    void getText()
    {
        QFETCH(char, type);
        QFETCH(QString, bytes);
        QFETCH(char, sep);
        QFETCH(QString, expected);
        QFETCH(bool, ok);
        POS_Value v;
        // The bytes are set directly, without the text parser, so malformed ones reach GetText as
        // well.
        v.SetDecimal(decimalFromHex(bytes.toLatin1().constData()), type);
        const auto text = v.GetText(sep);
        QCOMPARE(bool(text), ok);
        if (ok)
            QCOMPARE(QString::fromStdString(*text), expected);
    }

    // The text a reply value pops as must convert back to the same bytes.
    void roundTrip()
    {
        // The last two samples are the limits of the currency range in hundredths; -50 covers a
        // negative amount whose whole part is zero.
        const int64_t samples[] = {0, 1, -1, 5, 99, 100, 1250, -50, 123456789, 499999999999LL, -500000000000LL};
        for (const char sep : {',', '.'}) {
            for (int64_t s : samples) {
                POS_Value k;
                QVERIFY(k.SetCurrency(fixedFor(s, 2, sep)));
                const auto text = k.GetText(sep);
                QVERIFY(text);
                POS_Value back;
                QVERIFY2(back.SetCurrency(*text), text->c_str());
                QCOMPARE(hex(back.GetDecimal()), hex(k.GetDecimal()));
                // The same integers are read with 0 to 3 decimals. 1250 with three is "1,250", and
                // its last zero must survive, because dropping it would change the stored number
                // of decimals.
                for (int d = 0; d <= 3; ++d) {
                    POS_Value q;
                    QVERIFY(q.SetQuantity(fixedFor(s, d, sep)));
                    const auto qt = q.GetText(sep);
                    QVERIFY(qt);
                    POS_Value qb;
                    QVERIFY2(qb.SetQuantity(*qt), qt->c_str());
                    QCOMPARE(hex(qb.GetDecimal()), hex(q.GetDecimal()));
                }
            }
        }
    }

    void textToNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qlonglong>("value");
        QTest::newRow("plain") << "42" << true << 42LL;
        QTest::newRow("signed blanks") << "  -17 " << true << -17LL;
        QTest::newRow("plus") << "+5" << true << 5LL;
        QTest::newRow("max") << "9223372036854775807" << true << 9223372036854775807LL;
        // Written as a subtraction because 9223372036854775808 does not fit in a signed 64-bit
        // literal, and the minus sign is applied only afterwards.
        QTest::newRow("min") << "-9223372036854775808" << true << (-9223372036854775807LL - 1);
        // One above the maximum must be refused rather than wrap to a negative number.
        QTest::newRow("overflow") << "9223372036854775808" << false << 0LL;
        QTest::newRow("sign only") << "-" << false << 0LL;
        QTest::newRow("empty") << "" << false << 0LL;
        QTest::newRow("trailing junk") << "12x" << false << 0LL;
    }

    void textToNumber()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(qlonglong, value);
        const auto n = TextToNumber(text.toStdString());
        QCOMPARE(bool(n), ok);
        if (ok)
            QCOMPARE(static_cast<qlonglong>(*n), value);
    }

    void serialize()
    {
        POS_Value s;
        // The serialised form is two bytes longer than the text, one of them the closing zero.
        // 65533 characters give 65535 bytes, the largest 16-bit number; one character more must be
        // refused.
        s.SetText(std::string(65533, 'x'));
        const auto bytes = s.Serialize();
        QVERIFY(bytes);
        QCOMPARE(bytes->size(), size_t(65535));
        QCOMPARE(bytes->back(), uint8_t(0));

        s.SetText(std::string(65534, 'x'));
        QVERIFY(!s.Serialize());

        // A refused text must not leave a value that can still be serialised; its type then reads
        // 42.
        POS_Value failed;
        QVERIFY(!failed.SetCurrency("1.234"));
        QVERIFY(!failed.Serialize());
        QCOMPARE(failed.GetType(), uint32_t(42));

        POS_Value q;
        QVERIFY(q.SetQuantity("1.125"));
        QCOMPARE(q.Serialize()->size(), size_t(8));
        POS_Value k;
        QVERIFY(k.SetCurrency("1"));
        QCOMPARE(k.Serialize()->size(), size_t(7));
    }

private:
    // Writes an integer as a fixed-point text: -50 with two decimals and a comma gives "-0,50".
    static std::string fixedFor(int64_t v, int decimals, char sep)
    {
        if (decimals == 0)
            return std::to_string(v);
        const bool neg = v < 0;
        // Negating in unsigned arithmetic keeps the magnitude defined even for the smallest 64-bit
        // number.
        const uint64_t m = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
        uint64_t scale = 1;
        for (int i = 0; i < decimals; ++i)
            scale *= 10;
        std::string frac = std::to_string(m % scale);
        // Puts back leading zeros lost by to_string: 5 with two decimals becomes "05". The
        // remainder is below scale, so frac is never longer than decimals and the subtraction
        // cannot wrap.
        frac.insert(0, size_t(decimals) - frac.size(), '0');
        // The sign is added apart, since a whole part of 0 would lose it.
        return (neg ? "-" : "") + std::to_string(m / scale) + sep + frac;
    }
};

QTEST_GUILESS_MAIN(TestCashValues)
#include "tst_cashvalues.moc"
