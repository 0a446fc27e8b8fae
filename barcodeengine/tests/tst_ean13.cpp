// EAN-13: the 113 modules read back by the symbology's structure (quiet zones,
// guards, digit parities), the check digit, rejection, and the engine's
// images decoded by ZXingReader.
#include "BarcodeTestSupport.h"
#include "Ean13Encoder.h"
#include "R7BarcodeEngine.h"

#include <QtTest>

#include <cstring>

using namespace r7barcode;

namespace {

// One symbol's modules as ean13Modules writes them, one array element per module with 1 for a bar.
// The array starts uninitialized, so a test has to fill it before calling span() or ones().
struct Modules
{
    unsigned char values[kEan13Modules];

    // Turns modules into text such as "101", so a failed comparison prints the pattern itself. The
    // caller keeps from + count within kEan13Modules.
    QString span(int from, int count) const
    {
        QString text;
        for (int k = from; k < from + count; ++k)
            text += QString::number(values[k]);
        return text;
    }
    // Counts bars by adding the values up, which works because a module is 0 or 1. The parity of
    // the sum over seven modules tells the digit sets apart.
    int ones(int from, int count) const
    {
        int n = 0;
        for (int k = from; k < from + count; ++k)
            n += values[k];
        return n;
    }
};

// Position (0-based, of the 13 digits) to first module.
int digitStart(int position)
{
    // Nine quiet modules and a three-module guard come first, so position 1 starts at 12 and
    // position 6 at 47. Six digits (42 modules) and the five-module centre guard later, position 7
    // starts at 59 and position 12 at 94. Position 0 has no modules of its own and must not be
    // passed.
    return position <= 6 ? 9 + 3 + 7 * (position - 1) : 9 + 3 + 42 + 5 + 7 * (position - 7);
}

} // namespace

class Ean13Test : public QObject
{
    Q_OBJECT

private slots:
    void structure_data()
    {
        QTest::addColumn<QByteArray>("digits");
        QTest::addColumn<int>("check");
        QTest::addColumn<QString>("parity");
        // The weighted sums are worked by hand: odd positions + 3 x even positions.
        QTest::newRow("590123412345") << QByteArray("590123412345") << 7 << QStringLiteral("BBAAB");
        // 3 x 8 + 9 + 3 x 9 + 2 + 3 x 9 = 89, and 1 more reaches 90.
        QTest::newRow("sum 89 gives 1") << QByteArray("000000089929") << 1 << QStringLiteral("AAAAA");
        // 1 + 2 + 3 x 9 = 30 is already a multiple of ten, so the check digit must come out as 0
        // and not 10.
        QTest::newRow("sum 30 gives 0") << QByteArray("100000000029") << 0 << QStringLiteral("ABABB");
        QTest::newRow("leading 2") << QByteArray("200000000000") << 8 << QStringLiteral("ABBAB");
        QTest::newRow("leading 3") << QByteArray("300000000000") << 7 << QStringLiteral("ABBBA");
        QTest::newRow("leading 4") << QByteArray("400000000000") << 6 << QStringLiteral("BAABB");
        QTest::newRow("leading 5") << QByteArray("500000000000") << 5 << QStringLiteral("BBAAB");
        QTest::newRow("leading 6") << QByteArray("600000000000") << 4 << QStringLiteral("BBBAA");
        QTest::newRow("leading 7") << QByteArray("700000000000") << 3 << QStringLiteral("BABAB");
        QTest::newRow("leading 8") << QByteArray("800000000000") << 2 << QStringLiteral("BABBA");
        QTest::newRow("leading 9") << QByteArray("900000000000") << 1 << QStringLiteral("BBABA");
        QTest::newRow("characters after twelve ignored") << QByteArray("590123412345X") << 7 << QStringLiteral("BBAAB");
    }

    void structure()
    {
        QFETCH(QByteArray, digits);
        QFETCH(int, check);
        QFETCH(QString, parity);

        Modules m;
        // QCOMPARE leaves the test on failure, so the reads below see a filled array.
        QCOMPARE(ean13Modules(digits.constData(), m.values), 0);
        QCOMPARE(m.ones(0, 9), 0);
        QCOMPARE(m.ones(kEan13Modules - 9, 9), 0);
        QCOMPARE(m.span(9, 3), QStringLiteral("101"));
        QCOMPARE(m.span(9 + 3 + 42, 5), QStringLiteral("01010"));
        QCOMPARE(m.span(kEan13Modules - 12, 3), QStringLiteral("101"));

        // Set A has odd parity and starts with a space; set B even parity and
        // starts with a space; set C even parity and starts with a bar.
        QCOMPARE(m.ones(digitStart(1), 7) % 2, 1);
        // The leading digit is drawn nowhere; it shows only in which of positions 2 to 6 use set A
        // or B. For a leading 5 this loop must collect BBAAB.
        QString seen;
        for (int position = 2; position <= 6; ++position)
            seen += m.ones(digitStart(position), 7) % 2 ? QLatin1Char('A') : QLatin1Char('B');
        QCOMPARE(seen, parity);
        for (int position = 7; position <= 12; ++position) {
            QCOMPARE(m.ones(digitStart(position), 7) % 2, 0);
            QCOMPARE(int(m.values[digitStart(position)]), 1);
        }

        // The check digit's set C pattern is the complement of its set A one.
        const auto a = ean13DigitPattern(Ean13Set::A, check);
        // Position 12 covers modules 94 to 100 and ends right before the closing guard at 101.
        for (int k = 0; k < 7; ++k)
            QCOMPARE(int(m.values[digitStart(12) + k]), 1 - a[k]);
    }

    void rejected_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("eleven digits") << QByteArray("59012341234");
        QTest::newRow("letter among twelve") << QByteArray("59012341234A");
        QTest::newRow("empty") << QByteArray("");
    }

    void rejected()
    {
        QFETCH(QByteArray, text);
        Modules m;
        // Filled with a value the encoder never writes, so a rejection that left the array
        // untouched would sum to 7 x 113 = 791. A sum of 0 over unsigned values proves that every
        // module was cleared.
        std::memset(m.values, 7, sizeof m.values);
        QCOMPARE(ean13Modules(text.constData(), m.values), -1);
        QCOMPARE(m.ones(0, kEan13Modules), 0);
    }

    void decodesWithZXing()
    {
        const QList<QByteArray> inputs{"590123412345", "000000000029", "978020137962", "123456789012", "400638133393"};
        barcodetest::DecodeBatch batch(QStringLiteral("ean13"));
        R7BarcodeEngine engine;
        QList<QByteArray> expected;
        for (const QByteArray &digits : inputs) {
            R7BarcodeEngineDescription d;
            d.kind = R7BarcodeEngineDescription::bcEAN13;
            d.data = digits;
            QImage image;
            QVERIFY(engine.GetBarcodeImage(d, image, 72));
            QVERIFY(batch.add(QString::fromLatin1(digits), image));
            std::array<int, 12> values{};
            for (int k = 0; k < 12; ++k)
                values[size_t(k)] = digits.at(k) - '0';
            // The reader reports thirteen digits, so the check digit is appended to the twelve
            // given: 000000000029 sums to 2 + 3 x 9 = 29 and is expected as 0000000000291.
            expected.append(digits + QByteArray::number(ean13CheckDigit(values)));
        }
        const QString mismatch = barcodetest::firstMismatch(batch.decode(QStringLiteral("EAN-13")), expected);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
};

QTEST_GUILESS_MAIN(Ean13Test)
#include "tst_ean13.moc"
