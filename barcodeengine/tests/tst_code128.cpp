// Code 128: the encoder's symbol values against hand-made examples, and the
// engine's images of kinds 0 and 5 read back by ZXingReader.
#include "BarcodeTestSupport.h"
#include "Code128Encoder.h"
#include "R7BarcodeEngine.h"

#include <QtTest>

using namespace r7barcode;

namespace {

// What a reader gives back: printable ASCII as is, anything else a space.
QByteArray readableForm(const QByteArray &data)
{
    QByteArray out;
    // Decoding first means that a letter of two UTF-8 bytes becomes one space, not two.
    for (QChar ch : QString::fromUtf8(data))
        out.append(ch.unicode() >= 32 && ch.unicode() <= 126 ? char(ch.unicode()) : ' ');
    return out;
}

// Printable ASCII with digits kept apart, so each goes through set B.
QByteArray allPrintableInSetB()
{
    QByteArray text;
    for (int c = 32; c <= 126; ++c) {
        if (c < '0' || c > '9')
            text.append(char(c));
    }
    // Each digit goes in at four times its value, so three other characters separate it from the
    // next and no pair can switch to set C. Inserting in rising order leaves earlier digits in
    // place. The result is 95 characters, within the limit of 100.
    for (int d = 0; d <= 9; ++d)
        text.insert(d * 4, char('0' + d));
    return text;
}

// Inputs whose check symbol is each of 95 to 102, the patterns that data in
// sets B and C never reach. Found by a deterministic search over two letters.
QList<QByteArray> checkValueCoverage()
{
    QList<QByteArray> found;
    for (int wanted = 95; wanted <= 102; ++wanted) {
        // The size test ends the outer loop once this check value has its text, because the break
        // below leaves only the inner one. For 95 it stops when one text is found, for 96 when
        // there are two.
        for (int a = 'A'; a <= 'z' && found.size() < wanted - 94; ++a) {
            for (int b = 'A'; b <= 'z'; ++b) {
                const QByteArray text = QByteArray(1, char(a)) + char(b);
                const QVector<int> symbols = code128Symbols(QString::fromLatin1(text));
                // The check symbol is the last but one, just before the stop.
                if (symbols.at(symbols.size() - 2) == wanted) {
                    found.append(text);
                    break;
                }
            }
        }
    }
    return found;
}

QList<QByteArray> setCPairs()
{
    QList<QByteArray> parts;
    // All hundred pairs would need 200 digits, twice the limit, so they are split into four texts
    // of 50. Padding to two places keeps 7 as 07.
    for (int part = 0; part < 4; ++part) {
        QByteArray text;
        for (int pair = part * 25; pair < part * 25 + 25; ++pair)
            text += QByteArray::number(pair).rightJustified(2, '0');
        parts.append(text);
    }
    return parts;
}

} // namespace

class Code128Test : public QObject
{
    Q_OBJECT

private slots:
    void symbols_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVector<int>>("expected");
        // The check symbol is the start value plus each symbol times its position, modulo 103: 105
        // + 12 + 2 x 34 = 185, which leaves 82.
        QTest::newRow("four digits, set C") << QStringLiteral("1234") << QVector<int>{105, 12, 34, 82, 106};
        // The switch to set C, 99, counts as a symbol in the sum: 104 + 33 + 2 x 99 + 3 x 12 + 4 x
        // 34 = 507, which leaves 95.
        QTest::newRow("letter then digits") << QStringLiteral("A1234") << QVector<int>{104, 33, 99, 12, 34, 95, 106};
        QTest::newRow("three digits stay in B") << QStringLiteral("123") << QVector<int>{104, 17, 18, 19, 8, 106};
        QTest::newRow("odd last digit back to B")
            << QStringLiteral("12345") << QVector<int>{105, 12, 34, 100, 21, 54, 106};
        // One space, not two: the text is already a QString, so the letter is a single character.
        // Its value 0 leaves 104 modulo 103 = 1 as the check symbol.
        QTest::newRow("diacritic is a space") << QStringLiteral("\u00e9") << QVector<int>{104, 0, 1, 106};
        QTest::newRow("control is a space") << QStringLiteral("\t") << QVector<int>{104, 0, 1, 106};
        QTest::newRow("empty") << QString() << QVector<int>{};
        QTest::newRow("101 characters") << QString(101, QLatin1Char('A')) << QVector<int>{};
    }

    void symbols()
    {
        QFETCH(QString, text);
        QFETCH(QVector<int>, expected);
        QCOMPARE(code128Symbols(text), expected);
        // Both functions must refuse the same texts, so widths are empty exactly when symbols are.
        QCOMPARE(code128Widths(text).isEmpty(), expected.isEmpty());
    }

    void limits()
    {
        // The three extra symbols are the start, the check symbol and the stop.
        QCOMPARE(code128Symbols(QString(100, QLatin1Char('A'))).size(), 100 + 3);
        // "1234": four symbols of 11 modules and the 13 of the stop.
        int modules = 0;
        for (int w : code128Widths(QStringLiteral("1234")))
            modules += w;
        QCOMPARE(modules, 57);
    }

    void coverageInputsDrawEveryPattern()
    {
        QSet<int> values;
        QList<QByteArray> inputs = checkValueCoverage();
        // A check value without a text would leave the list short, so this fails before the less
        // direct pattern message below.
        QCOMPARE(inputs.size(), 8);
        inputs << allPrintableInSetB() << setCPairs();
        for (const QByteArray &text : inputs) {
            for (int v : code128Symbols(QString::fromLatin1(text)))
                values.insert(v);
        }
        // 103 (start A) is never written: set A is not used, and check values
        // end at 102.
        for (int v = 0; v <= 106; ++v)
            QVERIFY2(v == 103 || values.contains(v), qPrintable(QStringLiteral("pattern %1 never drawn").arg(v)));
    }

    // Engine images (kinds 0 and 5 at several sizes) read back by ZXingReader.
    void decodesWithZXing()
    {
        QList<QByteArray> inputs{"1234", "A1234", "12345", "Hello, World!", "Zaż\xc3\xb3\xc5\x82\xc4\x87 g\xc4\x99\xc5\x9bl\xc4\x85",
                                 QByteArray("tab\there"), QByteArray(100, 'x')};
        // The coverage inputs are read back too, so each pattern they use is also checked by an
        // independent reader.
        inputs << checkValueCoverage() << allPrintableInSetB() << setCPairs();

        struct Case
        {
            int kind;
            int size;
        };
        // The plain kind ignores its size, so one entry is enough. The sized kind is tried with
        // modules of one pixel (72 and 96) and of two (200).
        const Case cases[] = {{R7BarcodeEngineDescription::bcCode128, 5},
                              {R7BarcodeEngineDescription::bcCode128Sized, 72},
                              {R7BarcodeEngineDescription::bcCode128Sized, 96},
                              {R7BarcodeEngineDescription::bcCode128Sized, 200}};
        barcodetest::DecodeBatch batch(QStringLiteral("code128"));
        QList<QByteArray> expected;
        R7BarcodeEngine engine;
        int n = 0;
        for (const Case &c : cases) {
            for (const QByteArray &data : inputs) {
                R7BarcodeEngineDescription d;
                d.kind = c.kind;
                d.data = data;
                QImage image;
                QVERIFY(engine.GetBarcodeImage(d, image, c.size));
                // Must follow the engine's own module width, or the quiet zone below is wrong: 96
                // x 0.012 + 0.5 = 1.65 gives 1, and 200 gives 2.9, so 2.
                const int module = c.kind == R7BarcodeEngineDescription::bcCode128 ? 1 : int(c.size * 0.012 + 0.5);
                // Padding by ten modules, the quiet zone Code 128 calls for, comes before the
                // enlargement, so it grows with the bars.
                QVERIFY(batch.add(QStringLiteral("kind%1-size%2-%3").arg(c.kind).arg(c.size).arg(n++),
                                  barcodetest::enlarged(barcodetest::padded(image, 10 * module), 3)));
                // The reader can return only what was drawn, so tabs and Polish letters are
                // expected as spaces.
                expected.append(readableForm(data));
            }
        }
        const QString mismatch = barcodetest::firstMismatch(batch.decode(QStringLiteral("Code128")), expected);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
};

// No display is needed, as the images are made and padded without a GUI application.
QTEST_GUILESS_MAIN(Code128Test)
#include "tst_code128.moc"
