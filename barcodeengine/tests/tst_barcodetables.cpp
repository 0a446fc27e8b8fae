// The transcribed pattern tables, checked by the symbologies' own rules rather
// than against their sources, and the computed Reed-Solomon generators.
#include "Code128Encoder.h"
#include "Ean13Encoder.h"
#include "Pdf417Encoder.h"

#include <QSet>
#include <QtTest>

using namespace r7barcode;

namespace {

// Element widths of a 17-module PDF417 pattern, bar first.
QVector<int> pdf417Elements(quint32 pattern, int modules)
{
    // Runs are collected from the highest bit down, as the modules are drawn from left to right.
    // The five modules 11101 give 3, 1, 1.
    QVector<int> widths;
    bool previous = false;
    for (int k = modules - 1; k >= 0; --k) {
        const bool bar = pattern & (1u << k);
        // The test for an empty list opens the first run whatever its colour; comparing with
        // previous alone would miss a pattern that starts with a space.
        if (widths.isEmpty() || bar != previous)
            widths.append(0);
        ++widths.last();
        previous = bar;
    }
    return widths;
}

// Keeps leading zeros and puts the highest bit first, so a failed comparison shows the modules as
// drawn.
QString modulesText(quint32 pattern, int modules)
{
    QString text;
    for (int k = modules - 1; k >= 0; --k)
        text += (pattern & (1u << k)) ? QLatin1Char('1') : QLatin1Char('0');
    return text;
}

int polyAt(const std::vector<int> &lowFirst, int x)
{
    // With the leading 1 that the generator list leaves out.
    long long value = 1;
    // Horner's rule from the highest coefficient down, reduced at each step to keep the value
    // small. For {27, 917} at x = 3: 3 + 917 = 920, then 920 x 3 + 27 = 2787 = 3 x 929, which is
    // 0.
    for (auto it = lowFirst.rbegin(); it != lowFirst.rend(); ++it)
        value = (value * x + *it) % kPdf417Prime;
    return int(value);
}

} // namespace

class BarcodeTablesTest : public QObject
{
    Q_OBJECT

private slots:
    void code128Patterns()
    {
        QSet<QString> seen;
        // The stop pattern, 106, is left out of the loop because it has seven elements and 13
        // modules.
        for (int value = 0; value <= 105; ++value) {
            const QString pattern = QString::fromLatin1(code128Pattern(value));
            QCOMPARE(pattern.size(), 6);
            int bars = 0;
            int spaces = 0;
            for (int k = 0; k < 6; ++k) {
                const int width = pattern.at(k).digitValue();
                QVERIFY2(width >= 1 && width <= 4, qPrintable(QStringLiteral("value %1").arg(value)));
                (k % 2 == 0 ? bars : spaces) += width;
            }
            QCOMPARE(bars + spaces, 11);
            // Code 128's parity rule: the bars add up to an even number and the spaces to an odd
            // one. For 212222 that is 6 and 5.
            QVERIFY2(bars % 2 == 0 && spaces % 2 == 1, qPrintable(QStringLiteral("value %1").arg(value)));
            seen.insert(pattern);
        }
        QCOMPARE(QString::fromLatin1(code128Pattern(106)), QStringLiteral("2331112"));
        seen.insert(QStringLiteral("2331112"));
        // 107 different texts mean that no row was copied twice.
        QCOMPARE(seen.size(), 107);

        // The rules above would not notice two rows that changed places, so some values are pinned
        // to their patterns.
        QCOMPARE(QString::fromLatin1(code128Pattern(0)), QStringLiteral("212222"));
        QCOMPARE(QString::fromLatin1(code128Pattern(1)), QStringLiteral("222122"));
        QCOMPARE(QString::fromLatin1(code128Pattern(103)), QStringLiteral("211412"));
        QCOMPARE(QString::fromLatin1(code128Pattern(104)), QStringLiteral("211214"));
        QCOMPARE(QString::fromLatin1(code128Pattern(105)), QStringLiteral("211232"));
        // Values on either side of the range give an empty text.
        QCOMPARE(QString::fromLatin1(code128Pattern(107)), QString());
        QCOMPARE(QString::fromLatin1(code128Pattern(-1)), QString());
    }

    void ean13Sets()
    {
        QSet<QString> seen;
        for (int digit = 0; digit <= 9; ++digit) {
            const auto a = ean13DigitPattern(Ean13Set::A, digit);
            const auto c = ean13DigitPattern(Ean13Set::C, digit);
            int onesA = 0;
            int onesC = 0;
            QString text;
            for (int k = 0; k < 7; ++k) {
                onesA += a[k];
                onesC += c[k];
                text += QString::number(a[k]);
            }
            // In set A each digit has an odd number of dark modules, starts light and ends dark.
            // Set C is even and starts dark.
            QVERIFY2(onesA % 2 == 1 && a[0] == 0 && a[6] == 1, qPrintable(text));
            QVERIFY(onesC % 2 == 0 && c[0] == 1);
            seen.insert(text);
        }
        QCOMPARE(seen.size(), 10);
    }

    void pdf417Patterns()
    {
        for (int table = 0; table < 3; ++table) {
            // A new set for each table, since a pattern has to be unique only within its own
            // table.
            QSet<quint32> seen;
            for (int cw = 0; cw < kPdf417Prime; ++cw) {
                const quint32 pattern = pdf417Pattern(table, cw);
                QVERIFY(pattern < (1u << 17));
                const QVector<int> widths = pdf417Elements(pattern, 17);
                const QString where = QStringLiteral("table %1 codeword %2").arg(table).arg(cw);
                // Has to come before the cluster sum, which reads elements up to index 6; a
                // failure here leaves the test.
                QVERIFY2(widths.size() == 8 && (pattern & (1u << 16)) && !(pattern & 1u), qPrintable(where));
                for (int w : widths)
                    QVERIFY2(w >= 1 && w <= 6, qPrintable(where));
                // Bars are at the even indexes. Adding 9 keeps the operand of % from being
                // negative. Bars of 3, 1, 1 and 3 give 9 % 9 = 0, the cluster of table 0; tables 1
                // and 2 must give 3 and 6.
                const int cluster = (widths[0] - widths[2] + widths[4] - widths[6] + 9) % 9;
                QVERIFY2(cluster == 3 * table, qPrintable(where));
                seen.insert(pattern);
            }
            QCOMPARE(seen.size(), kPdf417Prime);
        }
        QCOMPARE(modulesText(kPdf417StartPattern, 17), QStringLiteral("11111111010101000"));
        QCOMPARE(modulesText(kPdf417StopPattern, 18), QStringLiteral("111111101000101001"));
    }

    void pdf417Generators()
    {
        // Coefficients are listed lowest first, modulo 929: (x - 3)(x - 9) is x² - 12x + 27, and
        // -12 becomes 917.
        QCOMPARE(pdf417Generator(0), (std::vector<int>{27, 917}));
        QCOMPARE(pdf417Generator(1), (std::vector<int>{522, 568, 723, 809}));
        for (int level = 0; level <= kPdf417MaxErrorLevel; ++level) {
            const std::vector<int> &g = pdf417Generator(level);
            // The number of correction codewords doubles with each level, starting from 2 at level
            // 0.
            QCOMPARE(int(g.size()), 2 << level);
            int root = 1;
            // The roots must be 3, 9, 27 and so on, one for each coefficient. As the leading
            // coefficient is 1 and these roots are distinct, they fix the whole polynomial.
            for (int i = 1; i <= int(g.size()); ++i) {
                root = root * 3 % kPdf417Prime;
                QVERIFY2(polyAt(g, root) == 0, qPrintable(QStringLiteral("level %1 root 3^%2").arg(level).arg(i)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(BarcodeTablesTest)
#include "tst_barcodetables.moc"
